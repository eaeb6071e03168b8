// Small WAV files for tests of the feedback sounds:
//   std::vector<char> wav = WavFiles::Pcm(16, {1000, -1000});  // mono, 8 kHz
//   WavFiles::Write("/tmp/x.wav", wav);
// and files put together chunk by chunk, with sizes that may lie:
//   WavFiles::Riff({WavFiles::Chunk("data", {1, 0}), WavFiles::Fmt({})}, /*riffSize=*/0xFFFFFFFF)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace WavFiles {

inline void Put(std::vector<char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// A RIFF WAVE of one channel with the given samples, each `bits` wide
// (8-bit samples are unsigned), padded to an even size as RIFF wants it.
// formatTag 1 is PCM, 3 IEEE float.
inline std::vector<char> Pcm(int bits, const std::vector<int32_t>& samples,
                             uint16_t formatTag = 1) {
  const int width = bits / 8;
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * width);
  std::vector<char> wav;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  Put(wav, 36 + dataSize + (dataSize & 1), 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(wav, 16, 4);
  Put(wav, formatTag, 2);
  Put(wav, 1, 2);             // channels
  Put(wav, 8000, 4);          // sample rate
  Put(wav, 8000 * width, 4);  // bytes per second
  Put(wav, width, 2);         // block align
  Put(wav, bits, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  Put(wav, dataSize, 4);
  for (const int32_t sample : samples) {
    Put(wav, static_cast<uint32_t>(sample), width);
  }
  if (dataSize & 1) {
    wav.push_back('\0');
  }
  return wav;
}

// The samples of a buffer laid out as Pcm() makes it (sign-extended unless
// 8-bit), as many as its data size says.
inline std::vector<int32_t> Samples(const std::vector<char>& wav, int bits) {
  const int width = bits / 8;
  std::vector<int32_t> samples;
  if (wav.size() < 44) {
    return samples;
  }
  uint32_t dataSize = 0;
  for (int i = 3; i >= 0; --i) {
    dataSize = (dataSize << 8) | static_cast<unsigned char>(wav[40 + i]);
  }
  const std::size_t end = std::min<std::size_t>(wav.size(), 44 + std::size_t{dataSize});
  for (std::size_t at = 44; at + width <= end; at += width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = (value << 8) | static_cast<unsigned char>(wav[at + i]);
    }
    if (bits < 32 && bits > 8 && (value >> (bits - 1)) != 0) {
      value |= ~((1u << bits) - 1);
    }
    samples.push_back(static_cast<int32_t>(value));
  }
  return samples;
}

// One chunk: its id, its size (the body's length unless given) and its
// body, with the pad byte of an odd body unless `pad` is false.
inline std::vector<char> Chunk(const std::string& id, const std::vector<char>& body,
                               std::optional<uint32_t> size = std::nullopt, bool pad = true) {
  std::vector<char> chunk(id.begin(), id.end());
  Put(chunk, size.value_or(static_cast<uint32_t>(body.size())), 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) {
    chunk.push_back('\0');
  }
  return chunk;
}

// The fields of a "fmt " chunk; block align 0 means channels x bytes per sample.
struct Format {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  uint16_t blockAlign = 0;
};

// A 16-byte "fmt " chunk of these fields.
inline std::vector<char> Fmt(const Format& f) {
  const uint16_t align = f.blockAlign != 0 ? f.blockAlign : f.channels * (f.bits / 8);
  std::vector<char> body;
  Put(body, f.tag, 2);
  Put(body, f.channels, 2);
  Put(body, f.rate, 4);
  Put(body, f.rate * align, 4);
  Put(body, align, 2);
  Put(body, f.bits, 2);
  return Chunk("fmt ", body);
}

// "RIFF", its size (the true one unless given), "WAVE" and the chunks in order.
inline std::vector<char> Riff(const std::vector<std::vector<char>>& chunks,
                              std::optional<uint32_t> riffSize = std::nullopt) {
  std::vector<char> inside = {'W', 'A', 'V', 'E'};
  for (const auto& chunk : chunks) {
    inside.insert(inside.end(), chunk.begin(), chunk.end());
  }
  std::vector<char> wav = {'R', 'I', 'F', 'F'};
  Put(wav, riffSize.value_or(static_cast<uint32_t>(inside.size())), 4);
  wav.insert(wav.end(), inside.begin(), inside.end());
  return wav;
}

inline void Write(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace WavFiles
