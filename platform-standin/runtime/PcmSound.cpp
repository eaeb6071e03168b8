/*
 * Checks a WAV image in memory and copies its samples out. One pass over the chunks only notes
 * where the format and samples lie; the fields are decoded and checked afterwards. The result owns
 * its samples, so the input need not outlive the call.
 */
#include "runtime/PcmSound.h"

#include <cstring>

namespace Standin {
namespace {

// The top byte is widened first, since as an int a value of 128 or more would shift into the sign
// bit.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

constexpr unsigned kPcmFormatTag = 1;

}  // namespace

std::optional<PcmSound> ReadPcmSound(const unsigned char* data, std::size_t length,
                                     std::string& whyNot) {
  if (length < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    whyNot = "not a WAV file";
    return std::nullopt;
  }
  // The chunks within the RIFF size and the bytes given, whichever ends first.
  const std::size_t end = std::min<std::size_t>(length, std::size_t(Le32(data + 4)) + 8);
  const unsigned char* format = nullptr;
  const unsigned char* samples = nullptr;
  std::size_t sampleBytes = 0;
  for (std::size_t at = 12; at + 8 <= end;) {
    const std::size_t size = Le32(data + at + 4);
    const unsigned char* body = data + at + 8;
    // Compared with the bytes left, because at + 8 + size could wrap where size_t has 32 bits.
    if (size > end - at - 8) {
      whyNot = "a chunk runs past the end of the file";
      return std::nullopt;
    }
    // A shorter format chunk is passed over, as the fields read later reach up to byte 15.
    if (std::memcmp(data + at, "fmt ", 4) == 0 && size >= 16) {
      format = body;
    } else if (std::memcmp(data + at, "data", 4) == 0) {
      samples = body;
      sampleBytes = size;
    }
    at += 8 + size + (size & 1);  // chunks are padded to an even length
  }
  if (format == nullptr || samples == nullptr) {
    whyNot = "no format or no data chunk";
    return std::nullopt;
  }
  PcmSound sound;
  sound.channels = Le16(format + 2);
  sound.rate = Le32(format + 4);
  sound.bitsPerSample = Le16(format + 14);
  const unsigned blockAlign = Le16(format + 12);
  const bool knownBits = sound.bitsPerSample == 8 || sound.bitsPerSample == 16 ||
                         sound.bitsPerSample == 24 || sound.bitsPerSample == 32;
  // The blockAlign match also rules out zero, which the remainder below divides by.
  if (Le16(format) != kPcmFormatTag || !knownBits || sound.channels < 1 || sound.channels > 8 ||
      sound.rate < 8000 || sound.rate > 192000 ||
      blockAlign != sound.channels * sound.bitsPerSample / 8) {
    whyNot = "not PCM audio of 8 to 32 bits, 1 to 8 channels, 8 to 192 kHz";
    return std::nullopt;
  }
  // With a blockAlign of 4, 10 data bytes give 8.
  sound.samples.assign(samples, samples + sampleBytes - sampleBytes % blockAlign);
  return sound;
}

}  // namespace Standin
