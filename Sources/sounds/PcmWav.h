// Reading a PCM WAV file for the feedback sounds, checking every size and
// format field it holds, and making the buffer that is played: a fresh file
// of the format chunk and the samples behind a header of the checked sizes.
// Nothing of the file's own header reaches the player.
//   std::string why;
//   if (auto wav = ReadPcmWav("/home/me/off.wav", why)) ScalePcmWav(*wav, 40);
//   else log(why);  // e.g. "the file is missing", "not PCM audio"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The largest file that is read.
inline constexpr std::size_t kMaxWavBytes = 2 * 1024 * 1024;

// A rebuilt buffer: "RIFF", "WAVE", a 16-byte "fmt " chunk and the "data"
// chunk, whose samples start here.
inline constexpr std::size_t kRebuiltWavHeaderBytes = 44;

// The bytes of a regular file of at most kMaxWavBytes. Otherwise empty, with
// the reason in `whyNot`. `path` is UTF-8; outside Windows backslashes count
// as slashes.
std::optional<std::vector<char>> ReadWavFile(const std::string& path, std::string& whyNot);

// The rebuilt buffer of a RIFF WAVE file with integer PCM samples of 8, 16,
// 24 or 32 bits, 1 to 8 channels, 8,000 to 192,000 Hz and a block align of
// channels x bytes per sample, every chunk within the RIFF size and that
// within the bytes given. The "fmt " and "data" chunks may come in either
// order; other chunks and a last partial block are left out. Otherwise
// empty, with the reason in `whyNot`.
std::optional<std::vector<char>> RebuildPcmWav(const std::vector<char>& file, std::string& whyNot);

// ReadWavFile, then RebuildPcmWav.
std::optional<std::vector<char>> ReadPcmWav(const std::string& path, std::string& whyNot);

// The reason that RebuildPcmWav refuses `file`, or "" when it takes it.
std::string PcmWavFault(const std::vector<char>& file);

// Multiplies every sample of a rebuilt buffer by volume / 100 (volume
// 0..100; 100 leaves the buffer as it is). A buffer whose header does not
// describe exactly the bytes it holds is left as it is.
void ScalePcmWav(std::vector<char>& wav, int volume);
