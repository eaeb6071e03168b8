// UTF-8 <-> UTF-16 through the platform's code-page conversions, with no
// flags: invalid input becomes U+FFFD rather than failing.
#include <windows.h>

#include <string>

#include "audio/AudioDevices.h"

namespace Velquist::Audio {

// Lengths go to the platform as int; texts beyond INT_MAX units are not handled.

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int byteCount =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (byteCount <= 0) {
    return {};
  }
  std::string result(static_cast<size_t>(byteCount), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), byteCount, nullptr, nullptr);
  return result;
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int unitCount = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (unitCount <= 0) {
    return {};
  }
  std::wstring result(static_cast<size_t>(unitCount), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), unitCount);
  return result;
}

}  // namespace Velquist::Audio
