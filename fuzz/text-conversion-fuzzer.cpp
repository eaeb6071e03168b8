// The UTF-8/UTF-16 conversions at every call into the platform: any bytes,
// read as UTF-8 and as UTF-16 units. What needed no replacement comes back
// unchanged, and the audio layer agrees with the stand-in's own conversion.
#include <cstdint>
#include <string>

#include "audio/AudioDevices.h"
#include "runtime/Utf16.h"

using Velquist::Audio::Utf8ToWide;
using Velquist::Audio::WideToUtf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = Utf8ToWide(bytes);
  std::wstring direct;
  const bool wellFormedUtf8 = Standin::AppendUtf16(bytes.data(), bytes.size(), direct);
  if (wide != direct) {
    __builtin_trap();
  }
  if (wellFormedUtf8 && WideToUtf8(wide) != bytes) {
    __builtin_trap();
  }

  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::string utf8 = WideToUtf8(units);
  std::string directUtf8;
  const bool wellFormedUtf16 = Standin::AppendUtf8(units.data(), units.size(), directUtf8);
  if (utf8 != directUtf8) {
    __builtin_trap();
  }
  if (wellFormedUtf16 && Utf8ToWide(utf8) != units) {
    __builtin_trap();
  }
  return 0;
}
