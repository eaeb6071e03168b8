/*
 * Converts a table of texts between UTF-8 and UTF-16 and checks content and length in both
 * directions, then gives each direction one malformed input. Each row holds the same text in both
 * encodings, and one parameterized test runs over all rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/AudioDevices.h"

namespace Velquist::Audio {
namespace {

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;  // UTF-16 code units, one per wchar_t
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the row's name.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class TextConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TextConversionTest, ConvertsBothWaysWithExactLengths) {
  const ConversionCase& c = GetParam();
  const std::string utf8 = WideToUtf8(c.utf16);
  EXPECT_EQ(utf8, c.utf8);
  EXPECT_EQ(utf8.size(), c.utf8.size()) << "no terminator may end up inside the string";
  const std::wstring utf16 = Utf8ToWide(c.utf8);
  EXPECT_EQ(utf16, c.utf16);
  EXPECT_EQ(utf16.size(), c.utf16.size());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextConversionTest,
    ::testing::Values(
        ConversionCase{"Empty", "", L""},
        ConversionCase{"Ascii", "{0.0.1.00000000}.{abc}", L"{0.0.1.00000000}.{abc}"},
        ConversionCase{"TwoAndThreeByteCharacters", "Mikrofon (\xC3\xA4\xE2\x82\xAC)",
                       std::wstring(L"Mikrofon (") + wchar_t(0x00E4) + wchar_t(0x20AC) + L")"},
        // U+1F3A4 is a surrogate pair in UTF-16 and four bytes in UTF-8.
        ConversionCase{"OutsideTheBasicPlane", "\xF0\x9F\x8E\xA4",
                       std::wstring{wchar_t(0xD83C), wchar_t(0xDFA4)}},
        ConversionCase{"EmbeddedNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Without flags the platform replaces what it cannot convert with U+FFFD.
TEST(TextConversionInvalidInput, BecomesReplacementCharacters) {
  const std::wstring replacement(1, wchar_t(0xFFFD));
  // A high surrogate without its partner is malformed; EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  // The byte FF never occurs in UTF-8, so it alone is replaced and the "a" before it survives.
  EXPECT_EQ(Utf8ToWide("a\xFF"), L"a" + replacement);
}

}  // namespace
}  // namespace Velquist::Audio
