/*
 * Loads a PCM WAV file whole and turns its samples down in place. ReadPcmWav checks the path, file
 * type and size before it reads, then has PcmWavFault walk the RIFF chunks of the buffer.
 * ScalePcmWav looks up the same chunks again and uses the results untested, so a buffer must have
 * passed that check first. All of it works on byte offsets into one vector, and nothing is kept
 * between calls.
 */
#include "Sources/PcmWav.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Assembles the little-endian value from its top byte down; without the unsigned char cast, bytes
// from 0x80 up would sign-extend. The caller keeps at + 3 within the buffer.
uint32_t Read32(const std::vector<char>& bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

uint16_t Read16(const std::vector<char>& bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

bool TagAt(const std::vector<char>& bytes, std::size_t at, const char* tag) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// Where a chunk's body starts and how long it is, within the buffer.
struct Chunk {
  std::size_t body = 0;
  std::size_t size = 0;
};

std::optional<Chunk> FindChunk(const std::vector<char>& wav, const char* tag) {
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    const std::size_t size = Read32(wav, at + 4);
    const std::size_t body = at + 8;
    if (TagAt(wav, at, tag)) {
      // A chunk that claims more bytes than the file holds is cut to those present, so the body
      // stays within the buffer.
      return Chunk{body, std::min(size, wav.size() - body)};
    }
    // Tested before the jump, so that the sum below cannot overflow, even with a 32-bit size_t.
    if (size > wav.size() - body) {
      break;
    }
    // A 5-byte body at 20 puts the next header at 26.
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

struct PcmFormat {
  int bitsPerSample = 0;
};

// WAVE_FORMAT_PCM, or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
std::optional<PcmFormat> FormatOf(const std::vector<char>& wav, const Chunk& fmt) {
  if (fmt.size < 16) {
    return std::nullopt;
  }
  uint16_t tag = Read16(wav, fmt.body);
  if (tag == 0xFFFE && fmt.size >= 40) {
    // The extensible form carries the real format tag in the first two bytes of its sub-format
    // GUID.
    tag = Read16(wav, fmt.body + 24);
  }
  const int bits = Read16(wav, fmt.body + 14);
  if (tag != 1 || Read16(wav, fmt.body + 2) == 0 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return std::nullopt;
  }
  return PcmFormat{bits};
}

// Division truncates towards zero: -3 at volume 50 gives -1.
int64_t Scaled(int64_t sample, int volume) { return sample * volume / 100; }

}  // namespace

std::string PcmWavFault(const std::vector<char>& wav) {
  if (wav.size() < 12 || !TagAt(wav, 0, "RIFF") || !TagAt(wav, 8, "WAVE")) {
    return "not a WAV file";
  }
  const auto fmt = FindChunk(wav, "fmt ");
  if (!fmt || !FormatOf(wav, *fmt)) {
    return "not PCM audio";
  }
  if (!FindChunk(wav, "data")) {
    return "no sound data";
  }
  return "";
}

std::optional<std::vector<char>> ReadPcmWav(const std::string& path, std::string& whyNot) {
#ifdef _WIN32
  const std::filesystem::path file = std::filesystem::u8path(path);
#else
  // The plug-in's paths are in Windows form on every platform, as the
  // stand-in's own file functions take them.
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  const std::filesystem::path file = std::filesystem::u8path(native);
#endif
  if (!file.is_absolute()) {
    whyNot = "not an absolute path";
    return std::nullopt;
  }
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) {
    whyNot = "the file is missing";
    return std::nullopt;
  }
  // A FIFO or a device would block or never end.
  if (!std::filesystem::is_regular_file(status)) {
    whyNot = "not a regular file";
    return std::nullopt;
  }
  const auto size = std::filesystem::file_size(file, error);
  if (error) {
    whyNot = "the file cannot be read";
    return std::nullopt;
  }
  if (size > kMaxWavBytes) {
    whyNot = "larger than 2 MB";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes(static_cast<std::size_t>(size));
  // Exactly the measured size must arrive: a file that shrank since then fails here.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    whyNot = "the file cannot be read";
    return std::nullopt;
  }
  whyNot = PcmWavFault(bytes);
  if (!whyNot.empty()) {
    return std::nullopt;
  }
  return bytes;
}

void ScalePcmWav(std::vector<char>& wav, int volume) {
  volume = std::clamp(volume, 0, 100);
  if (volume == 100) {
    return;
  }
  const auto format = FormatOf(wav, *FindChunk(wav, "fmt "));
  const Chunk data = *FindChunk(wav, "data");
  const int width = format->bitsPerSample / 8;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(wav.data());
  // An incomplete sample at the end stays untouched: 5 bytes of 16-bit data hold two samples and
  // one leftover byte.
  for (std::size_t at = data.body; at + width <= data.body + data.size; at += width) {
    unsigned char* sample = bytes + at;
    if (width == 1) {  // 8-bit samples are unsigned around 128
      sample[0] = static_cast<unsigned char>(Scaled(sample[0] - 128, volume) + 128);
      continue;
    }
    // Little-endian, two's complement: sign-extend from the top byte.
    int64_t value = static_cast<signed char>(sample[width - 1]);
    for (int i = width - 2; i >= 0; --i) {
      // The bytes 0x18 0xFC give -4 * 256 + 24 = -1000; at volume 40 that becomes -400, stored as
      // 0x70 0xFE.
      value = value * 256 + sample[i];
    }
    const uint64_t scaled = static_cast<uint64_t>(Scaled(value, volume));
    for (int i = 0; i < width; ++i) {
      sample[i] = static_cast<unsigned char>(scaled >> (8 * i));
    }
  }
}
