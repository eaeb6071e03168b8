/*
 * Converts between UTF-8 and UTF-16, replacing what is ill-formed instead of stopping. AppendUtf8
 * joins surrogate pairs into code points for PutUtf8 to encode; AppendUtf16 uses Classify to check
 * multi-byte sequences and passes the decoded code points to PutUtf16. Both append to the caller's
 * string without clearing it and report whether the input was well-formed. ToUtf8 and ToUtf16
 * start from an empty string and drop that report.
 */
#include "runtime/Utf16.h"

#include <cstdint>

namespace Standin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Splits the code point into groups of six bits from the low end, with the rest in the lead byte:
// U+20AC becomes E2 82 AC. The value is not checked, so callers must pass no surrogate and nothing
// above U+10FFFF.
void PutUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Above U+FFFF, the 20 bits left after subtracting 0x10000 are split into two halves of ten:
// U+1F600 leaves 0xF600, which gives D83D DE00.
void PutUtf16(char32_t cp, std::wstring& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Length of the sequence a lead byte starts and the allowed range of the
// byte after it (narrower after E0, ED, F0, F4: no overlongs, no surrogates,
// nothing above U+10FFFF). Length 0: not a lead byte.
struct LeadByte {
  int length;
  unsigned char low;
  unsigned char high;
};

// ED must be tested before the range E1 to EF, which contains it. ASCII bytes also get length 0,
// so the caller has to handle them first.
LeadByte Classify(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (b == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (b == 0xED) {
    return {3, 0x80, 0x9F};
  }
  if (b >= 0xE1 && b <= 0xEF) {
    return {3, 0x80, 0xBF};
  }
  if (b == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (b >= 0xF1 && b <= 0xF3) {
    return {4, 0x80, 0xBF};
  }
  if (b == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

}  // namespace

bool AppendUtf8(const wchar_t* units, std::size_t count, std::string& out) {
  bool clean = true;
  for (std::size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<uint32_t>(units[i]);
    // A low surrogate seen here has no high one before it, since a valid pair is consumed whole
    // below.
    if (unit > 0xFFFF || IsLowSurrogate(unit)) {
      PutUtf8(kReplacement, out);
      clean = false;
    } else if (IsHighSurrogate(unit)) {
      // At the end of the input, 0 stands in for the next unit; it is no low surrogate, so a
      // trailing high one is replaced.
      const uint32_t next = i + 1 < count ? static_cast<uint32_t>(units[i + 1]) : 0;
      if (IsLowSurrogate(next)) {
        PutUtf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
        ++i;
      } else {
        // The next unit is not consumed: D800 0041 gives U+FFFD and then "A".
        PutUtf8(kReplacement, out);
        clean = false;
      }
    } else {
      PutUtf8(unit, out);
    }
  }
  return clean;
}

bool AppendUtf16(const char* bytes, std::size_t count, std::wstring& out) {
  bool clean = true;
  std::size_t i = 0;
  while (i < count) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    const LeadByte kind = Classify(lead);
    if (kind.length == 0) {
      PutUtf16(kReplacement, out);
      clean = false;
      ++i;
      continue;
    }
    // Consume continuation bytes while they fit; a break leaves the offending
    // byte for the next round, so one U+FFFD stands for the maximal subpart.
    char32_t cp = lead & (0xFF >> (kind.length + 1));
    std::size_t j = i + 1;
    bool complete = true;
    // Only the first continuation byte has a lead-specific range. For E2 82 AC, cp starts as 2,
    // becomes 0x82 and ends as 0x20AC.
    for (int k = 1; k < kind.length; ++k, ++j) {
      const unsigned char low = k == 1 ? kind.low : 0x80;
      const unsigned char high = k == 1 ? kind.high : 0xBF;
      if (j >= count || static_cast<unsigned char>(bytes[j]) < low ||
          static_cast<unsigned char>(bytes[j]) > high) {
        // For E2 82 41, j stops at 41, so E2 82 becomes one U+FFFD and "A" follows. In ED A0 80,
        // A0 is already out of range, so the three bytes are replaced one by one.
        complete = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(bytes[j]) & 0x3F);
    }
    if (complete) {
      PutUtf16(cp, out);
    } else {
      PutUtf16(kReplacement, out);
      clean = false;
    }
    // j is at least i + 1, so the loop advances even when the lead byte stands alone.
    i = j;
  }
  return clean;
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  // The length is passed explicitly, so embedded null characters are converted too.
  AppendUtf8(text.data(), text.size(), out);
  return out;
}

std::wstring ToUtf16(const std::string& text) {
  std::wstring out;
  AppendUtf16(text.data(), text.size(), out);
  return out;
}

}  // namespace Standin
