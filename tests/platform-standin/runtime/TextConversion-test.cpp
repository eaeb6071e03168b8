// The code-page conversions: real UTF-8 <-> UTF-16 with Windows' size query,
// length and replacement rules.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Size query, then conversion, as callers do; "" on a failed query.
std::string ToUtf8(const std::wstring& units) {
  // Passing the length instead of -1 keeps the terminator out of the count and lets a null inside
  // the text through. The null buffer with capacity 0 makes this call only measure.
  const int size = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int written = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                                          bytes.data(), size, nullptr, nullptr);
  // A non-fatal check, because GoogleTest's ASSERT macros return without a value and do not
  // compile in a function that returns one.
  EXPECT_EQ(written, size);
  return bytes;
}

// The result is counted in UTF-16 units, not characters: the four bytes F0 9F 8E A4 give a string
// of size 2.
std::wstring ToUtf16(const std::string& bytes) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring units(static_cast<std::size_t>(size), L'\0');
  const int written = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          units.data(), size);
  EXPECT_EQ(written, size);
  return units;
}

struct WellFormed {
  const char* name;
  std::string utf8;
  std::wstring utf16;  // one UTF-16 code unit per wchar_t
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case name instead of a dump of the members.
void PrintTo(const WellFormed& c, std::ostream* out) { *out << c.name; }

class WellFormedTextTest : public ::testing::TestWithParam<WellFormed> {};

TEST_P(WellFormedTextTest, ConvertsBothWays) {
  EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(ToUtf8(GetParam().utf16), GetParam().utf8);
}

// Characters outside ASCII are spelled as single units, since a literal would hold U+1F3A4 in one
// 32-bit wchar_t. Its pair comes from 0x1F3A4 - 0x10000 = 0xF3A4: the upper ten bits 0x3C give
// 0xD83C, the lower ten 0x3A4 give 0xDFA4. The embedded null needs the explicit length 3, or the
// constructors would stop after "a".
INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormedTextTest,
    ::testing::Values(WellFormed{"Ascii", "{0.0.1.00000000}.{ab}", L"{0.0.1.00000000}.{ab}"},
                      WellFormed{
                          "TwoAndThreeBytes", "Mikrofon (Ger\xC3\xA4t) \xE2\x82\xAC",
                          std::wstring{L'M', L'i', L'k', L'r', L'o', L'f', L'o', L'n', L' ', L'(',
                                       L'G', L'e', L'r', 0x00E4, L't', L')', L' ', 0x20AC}},
                      WellFormed{"OutsideTheBasicPlane", "\xF0\x9F\x8E\xA4 \xF4\x8F\xBF\xBF",
                                 std::wstring{wchar_t(0xD83C), wchar_t(0xDFA4), L' ',
                                              wchar_t(0xDBFF), wchar_t(0xDFFF)}},
                      WellFormed{"EmbeddedNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const ::testing::TestParamInfo<WellFormed>& info) { return std::string(info.param.name); });

// Tested in one direction only: a replacement character does not tell which bytes it stood for.
struct IllFormedUtf8 {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

void PrintTo(const IllFormedUtf8& c, std::ostream* out) { *out << c.name; }

class IllFormedUtf8Test : public ::testing::TestWithParam<IllFormedUtf8> {};

// One U+FFFD per maximal ill-formed subpart; what follows is read normally.
TEST_P(IllFormedUtf8Test, BecomesReplacementCharacters) {
  EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().utf16);
}

const wchar_t kR = 0xFFFD;
// E2 82 is a valid start of a sequence, so the cut-off pair counts once. C0 can start nothing, so
// C0 and 80 count separately. After ED the next byte may be at most 9F, and after F4 at most 8F,
// so ED A0 80 gives three replacements and F4 90 80 80 gives four.
INSTANTIATE_TEST_SUITE_P(
    Bytes, IllFormedUtf8Test,
    ::testing::Values(IllFormedUtf8{"LoneContinuation", "a\x80z", {L'a', kR, L'z'}},
                      IllFormedUtf8{"TruncatedAtTheEnd", "a\xE2\x82", {L'a', kR}},
                      IllFormedUtf8{"TruncatedBeforeAscii", "\xF0\x9F\x8Ez", {kR, L'z'}},
                      IllFormedUtf8{"Overlong", "\xC0\x80z", {kR, kR, L'z'}},
                      IllFormedUtf8{"EncodedSurrogate", "\xED\xA0\x80", {kR, kR, kR}},
                      IllFormedUtf8{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", {kR, kR, kR, kR}},
                      IllFormedUtf8{"NeverALeadByte", "\xFFz", {kR, L'z'}}),
    [](const ::testing::TestParamInfo<IllFormedUtf8>& info) {
      return std::string(info.param.name);
    });

TEST(IllFormedUtf16Test, LoneSurrogatesAndOversizedUnitsBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(ToUtf8({L'a', wchar_t(0xD800), L'b'}), "a" + replacement + "b");
  // Low before high is the wrong order for a pair, so each half is replaced on its own.
  EXPECT_EQ(ToUtf8({wchar_t(0xDC00), wchar_t(0xD800)}), replacement + replacement);
  // wchar_t is 32 bits here; a whole code point in one unit is not UTF-16.
  EXPECT_EQ(ToUtf8({wchar_t(0x1F3A4)}), replacement);
}

TEST(ConversionArgumentsTest, FollowWindowsRules) {
  const wchar_t wide[] = L"ab";
  char narrow[8] = {};
  wchar_t units[8] = {};

  // -1: null-terminated, and the count includes the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 3);
  // Two letters and the terminator make 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, units, 8), 3);
  EXPECT_EQ(units[2], L'\0');

  // A buffer that is too small gives 0, not a truncated result.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, narrow, 1, nullptr, nullptr), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, units, 1), 0);

  // Empty input, another code page, a default character for UTF-8: failures.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, nullptr, 0), 0);
  BOOL usedDefault = FALSE;
  // The pointer for the used-default flag is enough to fail a UTF-8 call; without it this query
  // would give 2.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, nullptr, 0, nullptr, &usedDefault), 0);

  // With the strict flags ill-formed input fails instead of being replaced.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, nullptr, 0), 0);
  // Without the strict flag this one unit would measure 3 bytes, the length of U+FFFD in UTF-8.
  const wchar_t lone[] = {wchar_t(0xD800)};
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, nullptr, 0, nullptr, nullptr), 0);
}

}  // namespace
