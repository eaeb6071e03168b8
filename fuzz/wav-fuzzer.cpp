// The feedback sounds' WAV reader: any bytes as a file. It reads nothing
// outside them (the sanitizers see to that: the bytes sit in a heap buffer
// of their exact size), a rebuilt buffer's header sizes are those of the
// bytes it holds and its format is one that plays, rebuilding it again gives
// it back, and scaling it changes no byte outside its samples. A buffer that
// is refused has a reason, and scaling it changes no byte outside the
// samples its header names within it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Sources/sounds/PcmWav.h"

namespace {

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

void Check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// The header of a rebuilt buffer describes exactly what it holds.
void CheckRebuilt(const std::vector<char>& wav) {
  Check(wav.size() >= kRebuiltWavHeaderBytes);
  Check(std::memcmp(wav.data(), "RIFF", 4) == 0 &&
        std::memcmp(wav.data() + 8, "WAVEfmt ", 8) == 0 &&
        std::memcmp(wav.data() + 36, "data", 4) == 0);
  Check(Read32(wav, 4) == wav.size() - 8);
  Check(Read32(wav, 16) == 16 && Read16(wav, 20) == 1);
  const uint16_t channels = Read16(wav, 22);
  const uint32_t rate = Read32(wav, 24);
  const uint16_t blockAlign = Read16(wav, 32);
  const uint16_t bits = Read16(wav, 34);
  Check(channels >= 1 && channels <= 8 && rate >= 8000 && rate <= 192000);
  Check(bits == 8 || bits == 16 || bits == 24 || bits == 32);
  Check(blockAlign == channels * (bits / 8) && Read32(wav, 28) == rate * blockAlign);
  const uint32_t dataSize = Read32(wav, 40);
  Check(dataSize > 0 && dataSize % blockAlign == 0);
  Check(kRebuiltWavHeaderBytes + dataSize + (dataSize & 1) == wav.size());
  if (dataSize & 1) {
    Check(wav.back() == '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> file(data, data + size);
  // Never 100, which leaves a buffer as it is.
  const int volume = size > 0 ? data[size - 1] % 100 : 0;
  std::string why;
  const auto wav = RebuildPcmWav(file, why);
  Check(PcmWavFault(file) == why);
  if (!wav) {
    Check(!why.empty());
    // Scaling any bytes changes nothing but the samples that a header of
    // the rebuilt layout names within them.
    std::vector<char> scaled = file;
    ScalePcmWav(scaled, volume);
    Check(scaled.size() == file.size());
    if (scaled != file) {
      Check(file.size() >= kRebuiltWavHeaderBytes && Read32(file, 4) == file.size() - 8);
      const std::size_t samplesEnd = kRebuiltWavHeaderBytes + Read32(file, 40);
      Check(samplesEnd <= file.size());
      for (std::size_t i = 0; i < file.size(); ++i) {
        Check(scaled[i] == file[i] || (i >= kRebuiltWavHeaderBytes && i < samplesEnd));
      }
    }
    return 0;
  }
  Check(why.empty());
  CheckRebuilt(*wav);

  std::string again;
  Check(RebuildPcmWav(*wav, again) == wav && again.empty());

  std::vector<char> scaled = *wav;
  ScalePcmWav(scaled, volume);
  const uint32_t dataSize = Read32(*wav, 40);
  Check(scaled.size() == wav->size());
  Check(std::memcmp(scaled.data(), wav->data(), kRebuiltWavHeaderBytes) == 0);
  const std::size_t samplesEnd = kRebuiltWavHeaderBytes + dataSize;
  Check(std::memcmp(scaled.data() + samplesEnd, wav->data() + samplesEnd,
                    wav->size() - samplesEnd) == 0);
  return 0;
}
