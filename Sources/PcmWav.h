// Reading a PCM WAV file into memory and scaling its samples, for the
// feedback sounds:
//   std::string why;
//   if (auto wav = ReadPcmWav("/home/me/off.wav", why)) ScalePcmWav(*wav, 40);
//   else log(why);  // e.g. "the file is missing", "not PCM audio"
#pragma once

#include <optional>
#include <string>
#include <vector>

// The largest file that is read.
inline constexpr std::size_t kMaxWavBytes = 2 * 1024 * 1024;

// The whole file, when it is a regular file of at most kMaxWavBytes holding
// a RIFF WAVE with integer PCM samples of 8, 16, 24 or 32 bits. Otherwise
// empty, with the reason in `whyNot`. `path` is UTF-8; outside Windows
// backslashes count as slashes.
std::optional<std::vector<char>> ReadPcmWav(const std::string& path, std::string& whyNot);

// The reason that `wav` is not PCM WAV audio, or "" when it is.
std::string PcmWavFault(const std::vector<char>& wav);

// Multiplies every sample of the "data" chunk by volume / 100 (volume
// 0..100; 100 leaves the buffer as it is). `wav` must pass PcmWavFault.
void ScalePcmWav(std::vector<char>& wav, int volume);
