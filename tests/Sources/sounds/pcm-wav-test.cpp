// Reading and scaling the feedback sounds' WAV files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sources/sounds/PcmWav.h"
#include "support/WavFiles.h"

namespace {

// `before` and `after` are sample values, not bytes, and `volume` is a percentage. 8-bit samples
// are unsigned with silence at 128; the wider ones are signed.
struct ScaleCase {
  std::string name;
  int bits;
  int volume;
  std::vector<int32_t> before;
  std::vector<int32_t> after;
};

class ScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleTest, SamplesAreMultipliedByTheVolume) {
  const ScaleCase& c = GetParam();
  std::vector<char> wav = WavFiles::Pcm(c.bits, c.before);
  // Scaling leaves a buffer with a faulty header as it is, so a bad input has to stop the test
  // here instead of showing up as wrong samples.
  ASSERT_EQ(PcmWavFault(wav), "");
  // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the "fmt " chunk and 8 for the tag and
  // size of "data". Scaling must change only what follows.
  const std::vector<char> header(wav.begin(), wav.begin() + 44);
  ScalePcmWav(wav, c.volume);
  EXPECT_EQ(WavFiles::Samples(wav, c.bits), c.after);
  EXPECT_EQ(std::vector<char>(wav.begin(), wav.begin() + 44), header);
}

// Results are cut toward zero: 32767 at 50 is 16383.5 and becomes 16383, and the lowest 32-bit
// sample at 10 is -214748364.8 and becomes -214748364. 8-bit samples are scaled around 128: 0 lies
// 128 below it, half of that is 64, so it becomes 64; 255 lies 127 above, which gives 63 and so
// 191. A 32-bit sample times its volume does not fit in 32 bits, so the product needs a wider
// type.
INSTANTIATE_TEST_SUITE_P(
    Formats, ScaleTest,
    ::testing::Values(
        ScaleCase{
            "Pcm16Half", 16, 50, {1000, -1000, 32767, -32768, 0}, {500, -500, 16383, -16384, 0}},
        ScaleCase{"Pcm16Full", 16, 100, {1000, -32768}, {1000, -32768}},
        ScaleCase{"Pcm16Silent", 16, 0, {1000, -32768}, {0, 0}},
        ScaleCase{"Pcm8Half", 8, 50, {0, 128, 255, 200}, {64, 128, 191, 164}},
        ScaleCase{"Pcm24Quarter", 24, 25, {8388607, -8388608, 400}, {2097151, -2097152, 100}},
        ScaleCase{"Pcm32Tenth", 32, 10, {2147483647, -2147483647 - 1}, {214748364, -214748364}}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

TEST(PcmWavFaultTest, OnlyIntegerPcmWithDataPasses) {
  std::vector<char> noData = WavFiles::Pcm(16, {});
  // 36 bytes are the RIFF header (12) and the "fmt " chunk (24). The size below becomes 36 - 8 =
  // 28; left at its old value it would claim more than the file holds, and that fault would be
  // reported instead of the missing data.
  noData.resize(36);  // cut before the "data" chunk
  noData[4] = 28;     // and the RIFF size with it
  // The two files that are no WAV differ in kind: one ends right after its tag, the other is long
  // enough for a header but has no tag at all.
  const std::vector<std::pair<std::vector<char>, std::string>> cases = {
      {WavFiles::Pcm(16, {1, 2}), ""},
      {std::vector<char>{'R', 'I', 'F', 'F'}, "not a WAV file"},
      {std::vector<char>(64, 'x'), "not a WAV file"},
      {WavFiles::Pcm(32, {1}, /*formatTag=*/3), "not PCM audio"},
      {WavFiles::Pcm(12, {1}), "12-bit samples (8, 16, 24 or 32 are played)"},
      {noData, "no sound data"},
  };
  for (const auto& [wav, fault] : cases) {
    EXPECT_EQ(PcmWavFault(wav), fault) << "size " << wav.size();
  }
}

// ---- Headers that lie or are odd ----------------------------------------

using WavFiles::Chunk;
using WavFiles::Fmt;
using WavFiles::Format;
using WavFiles::Riff;

const std::vector<char> kSamples = {1, 0, 2, 0, 3, 0};  // three 16-bit samples
// The buffer that every file of those samples, mono 16 bit at 8 kHz, becomes.
const std::vector<char> kRebuilt = WavFiles::Pcm(16, {1, 2, 3});

// 50 bytes: 12 of RIFF header, 24 of "fmt " chunk, and 8 + 6 of "data" chunk.
std::vector<char> ValidFile() { return Riff({Fmt({}), Chunk("data", kSamples)}); }

// The valid file with one field of its format changed.
template <class Change>
std::vector<char> WithFormat(Change change) {
  // `change` gets the default format, mono 16 bit at 8 kHz, and edits it in place; the samples
  // stay the same whatever the format then says.
  Format format;
  change(format);
  return Riff({Fmt(format), Chunk("data", kSamples)});
}

// The valid file with its RIFF size as said.
std::vector<char> WithRiffSize(uint32_t size) {
  return Riff({Fmt({}), Chunk("data", kSamples)}, size);
}

// The valid file with a WAVE_FORMAT_EXTENSIBLE "fmt " chunk (40 bytes)
// whose sub-format starts with this byte (1 PCM, 3 IEEE float).
std::vector<char> Extensible(uint8_t subFormat, uint16_t extraSize = 22) {
  // Fmt returns a whole chunk, so its 8 bytes of tag and size are dropped to leave the 16-byte
  // body that is extended here.
  const std::vector<char> fmt = Fmt({});
  std::vector<char> body(fmt.begin() + 8, fmt.end());
  // The format tag 0xFFFE, low byte first, which says that the real format is in the sub-format
  // further on.
  body[0] = static_cast<char>(0xFE);
  body[1] = static_cast<char>(0xFF);
  // The 22 bytes announced are the valid bits (2), the channel mask (4) and the sub-format (16).
  // Passing 0 changes this field only; the bytes still follow, so the refusal must come from the
  // announced size.
  WavFiles::Put(body, extraSize, 2);
  WavFiles::Put(body, 16, 2);  // valid bits
  WavFiles::Put(body, 4, 4);   // channel mask
  const unsigned char guid[16] = {subFormat, 0, 0, 0,    0, 0,    0x10, 0,
                                  0x80,      0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  body.insert(body.end(), guid, guid + 16);
  return Riff({Chunk("fmt ", body), Chunk("data", kSamples)});
}

// A case that plays needs only an empty `fault` as long as its samples are the usual three; one
// with other samples or another format must also give `played`.
struct HeaderCase {
  std::string name;
  std::vector<char> file;
  std::string fault;                    // "" when it plays
  std::vector<char> played = kRebuilt;  // what the player gets then
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, IsRefusedWithItsReasonOrRebuiltWithCheckedSizes) {
  const HeaderCase& c = GetParam();
  // Starting from a text that is no fault shows that RebuildPcmWav sets `why` itself, and empties
  // it on success.
  std::string why = "unset";
  const auto rebuilt = RebuildPcmWav(c.file, why);
  EXPECT_EQ(why, c.fault);
  // Both functions must agree on every file, since either may be asked about it.
  EXPECT_EQ(PcmWavFault(c.file), c.fault);
  if (!c.fault.empty()) {
    EXPECT_FALSE(rebuilt.has_value());
    return;
  }
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, c.played);
}

// 50 bytes less the 8 of tag and size: 42. One more is already a lie, as "RiffSizeOneTooMany"
// checks.
const uint32_t kTrueRiffSize = static_cast<uint32_t>(ValidFile().size() - 8);

// Expected faults also fix what counts as the end of the file. "RiffSizeEndsBeforeTheData" says 4
// + 24 = 28, which covers WAVE and the "fmt " chunk, so the data behind it does not count though
// its bytes are there. Data is cut to whole blocks: 7 bytes at 2 per block keep 6, and a single
// byte keeps none, which is "no sound data". An odd chunk is followed by a pad byte, which may be
// missing only at the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Files, HeaderTest,
    ::testing::Values(
        HeaderCase{"Valid", ValidFile(), ""},
        // The sizes of the file's own header.
        HeaderCase{"RiffSize4GB", WithRiffSize(0xFFFFFFFF),
                   "the RIFF size claims more bytes than the file holds"},
        HeaderCase{"RiffSizePlus64KiB", WithRiffSize(kTrueRiffSize + 65536),
                   "the RIFF size claims more bytes than the file holds"},
        HeaderCase{"RiffSizeOneTooMany", WithRiffSize(kTrueRiffSize + 1),
                   "the RIFF size claims more bytes than the file holds"},
        HeaderCase{"RiffSizeZero", WithRiffSize(0), "the RIFF size is smaller than its header"},
        HeaderCase{"RiffSizeEndsBeforeTheData", WithRiffSize(4 + 24), "no sound data"},
        HeaderCase{"BytesAfterTheRiffSizeAreLeftOut",
                   [] {
                     auto file = ValidFile();
                     // Read as a chunk, these bytes would claim far more than the file holds and
                     // get it refused; it plays because reading stops at the RIFF size.
                     file.insert(file.end(), {'j', 'u', 'n', 'k', 9, 9, 9, 9, 9});
                     return file;
                   }(),
                   ""},
        // Chunk sizes.
        HeaderCase{"DataPlus64KiB", Riff({Fmt({}), Chunk("data", kSamples, 6 + 65536)}),
                   "the 'data' chunk claims more bytes than the file holds"},
        HeaderCase{"Data4GB", Riff({Fmt({}), Chunk("data", kSamples, 0xFFFFFFFF)}),
                   "the 'data' chunk claims more bytes than the file holds"},
        HeaderCase{"Fmt4GB", Riff({Chunk("fmt ", {1, 0}, 0xFFFFFFF0), Chunk("data", kSamples)}),
                   "the 'fmt ' chunk claims more bytes than the file holds"},
        HeaderCase{"OtherChunkLies",
                   Riff({Fmt({}), Chunk("LIST", {}, 0x7FFFFFFF), Chunk("data", kSamples)}),
                   "the 'LIST' chunk claims more bytes than the file holds"},
        HeaderCase{
            "BinaryChunkIdIsPrintable",
            Riff({Fmt({}), Chunk(std::string("\x00\n\xFFz", 4), {}, 99), Chunk("data", kSamples)}),
            "the '??\?z' chunk claims more bytes than the file holds"},
        HeaderCase{"OddChunkIsSkippedWithItsPad",
                   Riff({Chunk("LIST", {'a', 'b', 'c'}), Fmt({}), Chunk("data", kSamples)}), ""},
        HeaderCase{
            "LastOddChunkWithoutItsPad",
            Riff({Fmt(Format{1, 1, 8000, 8, 1}), Chunk("data", {1, 2, 3}, std::nullopt, false)}),
            "", WavFiles::Pcm(8, {1, 2, 3})},
        HeaderCase{"PartialBlockIsLeftOut", Riff({Fmt({}), Chunk("data", {1, 0, 2, 0, 3, 0, 4})}),
                   ""},
        HeaderCase{"DataShorterThanOneBlock", Riff({Fmt({}), Chunk("data", {1})}), "no sound data"},
        HeaderCase{"EmptyData", Riff({Fmt({}), Chunk("data", {})}), "no sound data"},
        // The chunks there are and their order.
        HeaderCase{"DataBeforeFmt", Riff({Chunk("data", kSamples), Fmt({})}), ""},
        HeaderCase{"NoFmt", Riff({Chunk("data", kSamples)}), "no 'fmt ' chunk"},
        HeaderCase{"NoData", Riff({Fmt({})}), "no sound data"},
        HeaderCase{"TwoFmt", Riff({Fmt({}), Fmt({}), Chunk("data", kSamples)}),
                   "more than one 'fmt ' chunk"},
        HeaderCase{"TwoData", Riff({Fmt({}), Chunk("data", kSamples), Chunk("data", kSamples)}),
                   "more than one 'data' chunk"},
        // The format.
        HeaderCase{"FmtTooShort",
                   Riff({Chunk("fmt ", std::vector<char>(14, 1)), Chunk("data", kSamples)}),
                   "the 'fmt ' chunk is too short"},
        HeaderCase{"ZeroHz", WithFormat([](Format& f) { f.rate = 0; }),
                   "0 Hz (8000 to 192000 are played)"},
        HeaderCase{"BelowLowestRate", WithFormat([](Format& f) { f.rate = 7999; }),
                   "7999 Hz (8000 to 192000 are played)"},
        HeaderCase{"AboveHighestRate", WithFormat([](Format& f) { f.rate = 192001; }),
                   "192001 Hz (8000 to 192000 are played)"},
        HeaderCase{"NoChannels", WithFormat([](Format& f) {
                     f.channels = 0;
                     // Set by hand because no channels would make a block of 0 bytes; the channel
                     // count is meant to be the only odd field.
                     f.blockAlign = 2;
                   }),
                   "0 channels (1 to 8 are played)"},
        HeaderCase{"NineChannels", WithFormat([](Format& f) { f.channels = 9; }),
                   "9 channels (1 to 8 are played)"},
        HeaderCase{"Channels65535", WithFormat([](Format& f) {
                     f.channels = 65535;
                     // The matching value, 65535 * 2 = 131070, does not fit in this 16-bit field.
                     f.blockAlign = 2;
                   }),
                   "65535 channels (1 to 8 are played)"},
        HeaderCase{"BlockAlign65535", WithFormat([](Format& f) { f.blockAlign = 65535; }),
                   "a block align of 65535 for 2 bytes per sample frame"},
        HeaderCase{"BlockAlignOfOneChannelForTwo", WithFormat([](Format& f) {
                     f.channels = 2;
                     // Two channels of 2 bytes need 4 per block, so this 2 contradicts the other
                     // fields, each of which is valid by itself.
                     f.blockAlign = 2;
                   }),
                   "a block align of 2 for 4 bytes per sample frame"},
        HeaderCase{"ZeroBits", WithFormat([](Format& f) {
                     f.bits = 0;
                     // The 2 bytes of a 16-bit mono block, so that the sample size alone is wrong.
                     f.blockAlign = 2;
                   }),
                   "0-bit samples (8, 16, 24 or 32 are played)"},
        HeaderCase{"ExtensiblePcm", Extensible(1), ""},
        HeaderCase{"ExtensibleFloat", Extensible(3), "not PCM audio"},
        HeaderCase{"ExtensibleTooShort", Extensible(1, 0), "the 'fmt ' chunk is too short"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// What the player gets describes exactly the bytes it holds, whatever the file said.
TEST(RebuildPcmWavTest, HeaderSizesAreThoseOfTheBytesHeld) {
  // Odd counts of 8-bit and 24-bit samples give data of odd length, such as 3 samples of 3 bytes
  // making 9, where a pad byte comes into play.
  for (const int bits : {8, 16, 24, 32}) {
    for (const std::size_t count : {1, 2, 3, 5}) {
      const std::vector<char> canonical = WavFiles::Pcm(bits, std::vector<int32_t>(count, 7));
      // Only the sample bytes are taken; a pad byte behind them in `canonical` must not be counted
      // as sound.
      const std::vector<char> samples(canonical.begin() + 44,
                                      canonical.begin() + 44 + count * (bits / 8));
      Format format;
      // The block align is left unset and follows the sample size; otherwise the 8, 24 and 32 bit
      // files would be refused.
      format.bits = static_cast<uint16_t>(bits);
      const auto file = Riff({Chunk("LIST", {'x'}), Chunk("data", samples), Fmt(format)});
      std::string why;
      const auto wav = RebuildPcmWav(file, why);
      ASSERT_TRUE(wav.has_value()) << why;
      EXPECT_EQ(*wav, canonical) << bits << " bits, " << count << " samples";
    }
  }
}

// Scaling trusts nothing but a header that describes its own bytes.
TEST(ScalePcmWavTest, LeavesABufferWhoseHeaderLiesAsItIs) {
  // Each copy starts as a correct 48-byte file with 4 bytes of samples and is then spoiled in one
  // way. The numbers are byte offsets in the 44-byte header, and writing the low byte is enough
  // because the fields are little-endian.
  std::vector<std::vector<char>> lying(4, WavFiles::Pcm(16, {1000, -1000}));
  lying[0][40] = 100;   // the data size says more than is there
  lying[1][4] = 1;      // the RIFF size says less
  lying[2][34] = 12;    // 12-bit samples
  lying[3].resize(46);  // a sample cut off
  for (std::vector<char> wav : lying) {
    const std::vector<char> before = wav;
    // At 50 a correct buffer would change, 1000 becoming 500, so an equal buffer means that it was
    // left alone.
    ScalePcmWav(wav, 50);
    EXPECT_EQ(wav, before);
  }
}

class ReadPcmWavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("hushkey-wav-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  // Also removes the pipe and the file without permissions: deleting needs rights on the folder,
  // not on the file.
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }

  std::filesystem::path folder;
};

TEST_F(ReadPcmWavTest, GoodFileIsReadWhole) {
  const std::vector<char> wav = WavFiles::Pcm(16, {7, -7});
  WavFiles::Write(Path("good.wav"), wav);
  std::string why;
  // The result is an optional, so this fails both when nothing was read and when a byte differs.
  EXPECT_EQ(ReadPcmWav(Path("good.wav"), why), wav);
  EXPECT_EQ(why, "");
}

TEST_F(ReadPcmWavTest, EachBadFileSaysWhy) {
  WavFiles::Write(Path("float.wav"), WavFiles::Pcm(32, {1}, 3));
  WavFiles::Write(Path("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  // Samples take 2 bytes, so the data alone reaches the limit and the 44-byte header puts the file
  // over it.
  std::vector<char> big = WavFiles::Pcm(16, std::vector<int32_t>(kMaxWavBytes / 2, 1));
  WavFiles::Write(Path("big.wav"), big);
  // Opening a pipe that has no writer normally waits for one, so a reader that did not guard
  // against this would hang the test here.
  ASSERT_EQ(::mkfifo(Path("fifo.wav").c_str(), 0600), 0);
  std::filesystem::create_directories(Path("folder.wav"));
  WavFiles::Write(Path("locked.wav"), WavFiles::Pcm(16, {1}));
  // Done after the write, which needs the permissions.
  std::filesystem::permissions(Path("locked.wav"), std::filesystem::perms::none);
  const bool root = ::geteuid() == 0;  // root reads a file without permissions

  // The relative path names no existing file either, so its reason shows that the form of the path
  // is checked before the file is looked for.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Path("missing.wav"), "the file is missing"},
      {"relative/sound.wav", "not an absolute path"},
      {Path("float.wav"), "not PCM audio"},
      {Path("text.wav"), "not a WAV file"},
      {Path("big.wav"), "larger than 2 MB"},
      {Path("fifo.wav"), "not a regular file"},
      {Path("folder.wav"), "not a regular file"},
      {Path("locked.wav"), root ? "" : "the file cannot be read"},
  };
  for (const auto& [path, reason] : cases) {
    std::string why;
    // A sound must come back exactly when no reason is expected, which covers the locked file when
    // root runs the test.
    EXPECT_EQ(ReadPcmWav(path, why).has_value(), reason.empty()) << path;
    EXPECT_EQ(why, reason) << path;
  }
}

}  // namespace
