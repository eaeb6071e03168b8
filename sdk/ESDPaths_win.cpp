// The operating system's side of the path helpers, for Windows.
#include <windows.h>
#include <winsock2.h>  // before windows.h, which would otherwise pull in winsock 1

#include <vector>

#include "sdk/ESDPaths.h"

namespace {

std::string WideToUtf8(const wchar_t* text, int length) {
  if (length <= 0) {
    return std::string();
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return std::string();
  }
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], size, nullptr, nullptr);
  return utf8;
}

}  // namespace

namespace ESDPaths {

std::string ExecutablePath() {
  // GetModuleFileNameW truncates silently when the buffer is too small (the
  // result then fills it), so grow the buffer until the name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return std::string();
    }
    if (length < buffer.size()) {
      return WideToUtf8(buffer.data(), static_cast<int>(length));
    }
    if (buffer.size() >= 32768) {  // the longest path Windows can give
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string NativePath(const std::string& path) { return path; }

}  // namespace ESDPaths
