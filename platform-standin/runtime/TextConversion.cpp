// WideCharToMultiByte and MultiByteToWideChar for CP_UTF8, with Windows'
// argument rules and results.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "runtime/Utf16.h"

namespace {

// Copies a finished conversion out, or reports its size; 0 when it does not fit.
template <class Text, class Char>
int Deliver(const Text& converted, Char* destination, int destinationSize) {
  // The size is returned as an int, so a longer result cannot be reported.
  if (converted.size() > static_cast<std::size_t>(INT32_MAX)) {
    return 0;
  }
  const int size = static_cast<int>(converted.size());
  // A destination size of 0 asks for the needed size: nothing is written, and the destination may
  // be null.
  if (destinationSize == 0) {
    return size;
  }
  if (size > destinationSize) {
    return 0;
  }
  // Sizes count characters but memcpy counts bytes, hence the factor; Char must be the element
  // type of Text. No terminator is added here, so there is one only if the input count covered it.
  std::memcpy(destination, converted.data(), converted.size() * sizeof(Char));
  return size;
}

}  // namespace

extern "C" int WINAPI WideCharToMultiByte(UINT codePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                          int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                          LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (codePage != CP_UTF8) {
    return 0;
  }
  if (dwFlags != 0 && dwFlags != WC_ERR_INVALID_CHARS) {
    return 0;
  }
  // Windows refuses a default character for UTF-8.
  if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
    return 0;
  }
  // The one negative length accepted is -1, which means that the text ends at its terminator.
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1) {
    return 0;
  }
  if (cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    return 0;
  }

  // With -1 the terminator is converted like any other unit: L"ab" gives a count of 3 and a result
  // of 3, the final zero included. An explicit length of 2 gives 2 bytes and no terminator.
  const std::size_t count =
      cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
  std::string converted;
  const bool clean = Standin::AppendUtf8(lpWideCharStr, count, converted);
  // Ill-formed text fails only when the caller asked for that. A lone surrogate otherwise yields
  // the three bytes of U+FFFD, EF BF BD.
  if (!clean && dwFlags == WC_ERR_INVALID_CHARS) {
    return 0;
  }
  return Deliver(converted, lpMultiByteStr, cbMultiByte);
}

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (codePage != CP_UTF8) {
    return 0;
  }
  if (dwFlags != 0 && dwFlags != MB_ERR_INVALID_CHARS) {
    return 0;
  }
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1) {
    return 0;
  }
  // A null buffer is accepted only together with size 0, the size query.
  if (cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    return 0;
  }

  // The count is in bytes, but the result is in UTF-16 units: C3 A9 and its terminator count 3 and
  // give 2 units.
  const std::size_t count =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  std::wstring converted;
  const bool clean = Standin::AppendUtf16(lpMultiByteStr, count, converted);
  if (!clean && dwFlags == MB_ERR_INVALID_CHARS) {
    return 0;
  }
  return Deliver(converted, lpWideCharStr, cchWideChar);
}
