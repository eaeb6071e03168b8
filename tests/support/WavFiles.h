// Small WAV files for tests of the feedback sounds:
//   std::vector<char> wav = WavFiles::Pcm(16, {1000, -1000});  // mono, 8 kHz
//   WavFiles::Write("/tmp/x.wav", wav);
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace WavFiles {

inline void Put(std::vector<char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// A RIFF WAVE of one channel with the given samples, each `bits` wide
// (8-bit samples are unsigned). formatTag 1 is PCM, 3 IEEE float.
inline std::vector<char> Pcm(int bits, const std::vector<int32_t>& samples,
                             uint16_t formatTag = 1) {
  const int width = bits / 8;
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * width);
  std::vector<char> wav;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  Put(wav, 36 + dataSize, 4);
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
  return wav;
}

// The samples of a buffer that Pcm() made (sign-extended unless 8-bit).
inline std::vector<int32_t> Samples(const std::vector<char>& wav, int bits) {
  const int width = bits / 8;
  std::vector<int32_t> samples;
  for (std::size_t at = 44; at + width <= wav.size(); at += width) {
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

inline void Write(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace WavFiles
