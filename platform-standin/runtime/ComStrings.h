// Strings handed out through the COM task allocator.
#pragma once

#include <windows.h>

#include <string>

namespace Standin {

// A CoTaskMemAlloc'd, null-terminated UTF-16 copy; nullptr when out of memory.
LPWSTR CoTaskMemCopy(const std::wstring& text);

}  // namespace Standin
