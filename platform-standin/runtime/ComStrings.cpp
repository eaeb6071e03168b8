/*
 * Copies a wide string, terminator included, into task-allocator memory that the caller releases
 * with CoTaskMemFree.
 */
#include "runtime/ComStrings.h"

#include <cstring>

namespace Standin {

LPWSTR CoTaskMemCopy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) {
    return nullptr;
  }
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return copy;
}

}  // namespace Standin
