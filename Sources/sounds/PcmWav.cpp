#include "Sources/sounds/PcmWav.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Every read below is preceded by a check that the bytes are there.
uint32_t Read32(const std::vector<char>& bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

uint16_t Read16(const std::vector<char>& bytes, uint64_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void Put(std::vector<char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

bool TagAt(const std::vector<char>& bytes, uint64_t at, const char* tag) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// A chunk's id as it may go into a log line.
std::string PrintableTag(const std::vector<char>& bytes, uint64_t at) {
  std::string tag(bytes.data() + at, 4);
  for (char& c : tag) {
    if (c < ' ' || c > '~') {
      c = '?';
    }
  }
  return tag;
}

// Where a chunk's body starts and how long it is; the body lies within the
// bytes it was found in.
struct Chunk {
  uint64_t body = 0;
  uint32_t size = 0;
};

struct Chunks {
  std::optional<Chunk> fmt;
  std::optional<Chunk> data;
};

// The "fmt " and "data" chunks among those between the WAVE tag and the end
// the RIFF size gives; "" or the fault.
std::string FindChunks(const std::vector<char>& file, Chunks& found) {
  if (file.size() < 12 || !TagAt(file, 0, "RIFF") || !TagAt(file, 8, "WAVE")) {
    return "not a WAV file";
  }
  const uint64_t riffEnd = 8 + uint64_t{Read32(file, 4)};
  if (riffEnd > file.size()) {
    return "the RIFF size claims more bytes than the file holds";
  }
  if (riffEnd < 12) {
    return "the RIFF size is smaller than its header";
  }
  // Fewer than 8 bytes left over at the end cannot be a chunk; they are ignored.
  for (uint64_t at = 12; at + 8 <= riffEnd;) {
    const uint64_t body = at + 8;
    const uint32_t size = Read32(file, at + 4);
    if (size > riffEnd - body) {
      return "the '" + PrintableTag(file, at) + "' chunk claims more bytes than the file holds";
    }
    for (auto [tag, slot] : {std::pair{"fmt ", &found.fmt}, std::pair{"data", &found.data}}) {
      if (!TagAt(file, at, tag)) {
        continue;
      }
      if (*slot) {
        return "more than one '" + std::string(tag) + "' chunk";
      }
      *slot = Chunk{body, size};
    }
    // Chunks are padded to even sizes; a last one may go without its pad.
    at = body + size + (size & 1);
  }
  return "";
}

struct PcmFormat {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};

// KSDATAFORMAT_SUBTYPE_PCM, the sub-format of a WAVE_FORMAT_EXTENSIBLE chunk.
constexpr unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string FormatFault(const std::vector<char>& file, const Chunk& fmt, PcmFormat& format) {
  if (fmt.size < 16) {
    return "the 'fmt ' chunk is too short";
  }
  const uint16_t tag = Read16(file, fmt.body);
  if (tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the real tag is in its sub-format
    if (fmt.size < 40 || Read16(file, fmt.body + 16) < 22) {
      return "the 'fmt ' chunk is too short";
    }
    if (std::memcmp(file.data() + fmt.body + 24, kPcmSubFormat, sizeof kPcmSubFormat) != 0) {
      return "not PCM audio";
    }
  } else if (tag != 1) {
    return "not PCM audio";
  }
  format.channels = Read16(file, fmt.body + 2);
  format.sampleRate = Read32(file, fmt.body + 4);
  format.blockAlign = Read16(file, fmt.body + 12);
  format.bitsPerSample = Read16(file, fmt.body + 14);
  const int bits = format.bitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::to_string(bits) + "-bit samples (8, 16, 24 or 32 are played)";
  }
  if (format.channels < 1 || format.channels > 8) {
    return std::to_string(format.channels) + " channels (1 to 8 are played)";
  }
  if (format.sampleRate < 8000 || format.sampleRate > 192000) {
    return std::to_string(format.sampleRate) + " Hz (8000 to 192000 are played)";
  }
  const int expectedAlign = format.channels * (bits / 8);
  if (format.blockAlign != expectedAlign) {
    return "a block align of " + std::to_string(format.blockAlign) + " for " +
           std::to_string(expectedAlign) + " bytes per sample frame";
  }
  return "";
}

// The fault of a file, or "" with its format and its whole blocks of samples.
std::string Check(const std::vector<char>& file, PcmFormat& format, Chunk& samples) {
  Chunks chunks;
  if (std::string fault = FindChunks(file, chunks); !fault.empty()) {
    return fault;
  }
  if (!chunks.fmt) {
    return "no 'fmt ' chunk";
  }
  if (std::string fault = FormatFault(file, *chunks.fmt, format); !fault.empty()) {
    return fault;
  }
  if (!chunks.data || chunks.data->size < format.blockAlign) {
    return "no sound data";
  }
  samples = *chunks.data;
  samples.size -= samples.size % format.blockAlign;
  return "";
}

std::vector<char> Rebuilt(const std::vector<char>& file, const PcmFormat& format,
                          const Chunk& samples) {
  const uint32_t pad = samples.size & 1;
  std::vector<char> wav;
  wav.reserve(kRebuiltWavHeaderBytes + samples.size + pad);
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  Put(wav, 36 + samples.size + pad, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(wav, 16, 4);
  Put(wav, 1, 2);  // WAVE_FORMAT_PCM
  Put(wav, format.channels, 2);
  Put(wav, format.sampleRate, 4);
  Put(wav, format.sampleRate * format.blockAlign, 4);  // bytes per second
  Put(wav, format.blockAlign, 2);
  Put(wav, format.bitsPerSample, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  Put(wav, samples.size, 4);
  wav.insert(wav.end(), file.begin() + samples.body, file.begin() + samples.body + samples.size);
  if (pad != 0) {
    wav.push_back('\0');
  }
  return wav;
}

// The sample width in bytes and the sample bytes of a buffer that
// Rebuilt() made, or nullopt when its header does not describe exactly the
// bytes it holds.
std::optional<std::pair<int, Chunk>> RebuiltSamples(const std::vector<char>& wav) {
  if (wav.size() < kRebuiltWavHeaderBytes || !TagAt(wav, 0, "RIFF") || !TagAt(wav, 8, "WAVE") ||
      !TagAt(wav, 12, "fmt ") || Read32(wav, 16) != 16 || Read16(wav, 20) != 1 ||
      !TagAt(wav, 36, "data") || Read32(wav, 4) != wav.size() - 8) {
    return std::nullopt;
  }
  const uint32_t size = Read32(wav, 40);
  const int bits = Read16(wav, 34);
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      kRebuiltWavHeaderBytes + size + (size & 1) != wav.size()) {
    return std::nullopt;
  }
  return std::pair{bits / 8, Chunk{kRebuiltWavHeaderBytes, size}};
}

int64_t Scaled(int64_t sample, int volume) { return sample * volume / 100; }

}  // namespace

std::optional<std::vector<char>> RebuildPcmWav(const std::vector<char>& file, std::string& whyNot) {
  PcmFormat format;
  Chunk samples;
  whyNot = Check(file, format, samples);
  if (!whyNot.empty()) {
    return std::nullopt;
  }
  return Rebuilt(file, format, samples);
}

std::string PcmWavFault(const std::vector<char>& file) {
  PcmFormat format;
  Chunk samples;
  return Check(file, format, samples);
}

std::optional<std::vector<char>> ReadWavFile(const std::string& path, std::string& whyNot) {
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
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    whyNot = "the file cannot be read";
    return std::nullopt;
  }
  whyNot.clear();
  return bytes;
}

std::optional<std::vector<char>> ReadPcmWav(const std::string& path, std::string& whyNot) {
  const auto file = ReadWavFile(path, whyNot);
  if (!file) {
    return std::nullopt;
  }
  return RebuildPcmWav(*file, whyNot);
}

void ScalePcmWav(std::vector<char>& wav, int volume) {
  volume = std::clamp(volume, 0, 100);
  const auto samples = RebuiltSamples(wav);
  if (volume == 100 || !samples) {
    return;
  }
  const auto [width, data] = *samples;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(wav.data());
  for (uint64_t at = data.body; at + width <= data.body + data.size; at += width) {
    unsigned char* sample = bytes + at;
    if (width == 1) {  // 8-bit samples are unsigned around 128
      sample[0] = static_cast<unsigned char>(Scaled(sample[0] - 128, volume) + 128);
      continue;
    }
    // Little-endian, two's complement: sign-extend from the top byte.
    int64_t value = static_cast<signed char>(sample[width - 1]);
    for (int i = width - 2; i >= 0; --i) {
      value = value * 256 + sample[i];
    }
    const uint64_t scaled = static_cast<uint64_t>(Scaled(value, volume));
    for (int i = 0; i < width; ++i) {
      sample[i] = static_cast<unsigned char>(scaled >> (8 * i));
    }
  }
}
