// A PCM WAV file read into what an audio system plays: the sample format and
// the samples. Only what PlaySoundW is given is read here: integer PCM of 8,
// 16, 24 or 32 bits, 1 to 8 channels, 8,000 to 192,000 Hz, the "fmt " and
// "data" chunks in either order, a last partial block left out.
//
//   std::string whyNot;
//   if (auto sound = Standin::ReadPcmSound(bytes, length, whyNot)) backend.PlaySound(*sound);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Standin {

struct PcmSound {
  // Signed little-endian samples, but unsigned ones of 8 bits, as in WAV.
  unsigned bitsPerSample = 16;
  unsigned channels = 1;
  std::uint32_t rate = 44100;
  std::vector<unsigned char> samples;  // whole blocks, interleaved
};

// The sound of the WAV file at `data` (`length` bytes); nothing, with the
// reason in `whyNot` (e.g. "not PCM audio"), when it is not one as above.
std::optional<PcmSound> ReadPcmSound(const unsigned char* data, std::size_t length,
                                     std::string& whyNot);

}  // namespace Standin
