// UTF-8 <-> UTF-16 with Windows' replacement rules: every ill-formed part
// (a lone surrogate, a unit above 0xFFFF, a maximal invalid UTF-8 subpart)
// becomes U+FFFD. A std::wstring holds one UTF-16 code unit per wchar_t.
#pragma once

#include <cstddef>
#include <string>

namespace Standin {

// Each returns false when something had to be replaced.
bool AppendUtf8(const wchar_t* units, std::size_t count, std::string& out);
bool AppendUtf16(const char* bytes, std::size_t count, std::wstring& out);

std::string ToUtf8(const std::wstring& text);
std::wstring ToUtf16(const std::string& text);

}  // namespace Standin
