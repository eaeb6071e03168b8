// Reading and scaling the feedback sounds' WAV files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sources/PcmWav.h"
#include "support/WavFiles.h"

namespace {

// The sample lists hold values as stored in the file, so 8-bit ones are unsigned with silence at
// 128, while the wider formats are signed around 0.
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
  ASSERT_EQ(PcmWavFault(wav), "");
  // The 44 bytes are the RIFF header (12), the "fmt " chunk (24) and the "data" chunk's own header
  // (8); scaling may change only what follows them.
  const std::vector<char> header(wav.begin(), wav.begin() + 44);
  ScalePcmWav(wav, c.volume);
  EXPECT_EQ(WavFiles::Samples(wav, c.bits), c.after);
  EXPECT_EQ(std::vector<char>(wav.begin(), wav.begin() + 44), header);
}

// Fractions are dropped toward zero: 32767 at 50 gives 16383, and -2147483648 at 10 gives
// -214748364, not -214748365. That case also needs a product wider than 32 bits. An 8-bit sample
// is scaled by its distance from 128: 200 is 72 above, half is 36, so 164.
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
  noData.resize(36);  // cut before the "data" chunk
  // Each bad file breaks one thing. Format tag 3 fails at 32 bits, a size that passes as integer
  // PCM in the scaling cases, and 12 bits fails under the default tag.
  const std::vector<std::pair<std::vector<char>, std::string>> cases = {
      {WavFiles::Pcm(16, {1, 2}), ""},
      {std::vector<char>{'R', 'I', 'F', 'F'}, "not a WAV file"},
      {std::vector<char>(64, 'x'), "not a WAV file"},
      {WavFiles::Pcm(32, {1}, /*formatTag=*/3), "not PCM audio"},
      {WavFiles::Pcm(12, {1}), "not PCM audio"},
      {noData, "no sound data"},
  };
  for (const auto& [wav, fault] : cases) {
    EXPECT_EQ(PcmWavFault(wav), fault) << "size " << wav.size();
  }
}

class ReadPcmWavTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder.
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("hushkey-wav-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(ReadPcmWavTest, GoodFileIsReadWhole) {
  const std::vector<char> wav = WavFiles::Pcm(16, {7, -7});
  WavFiles::Write(Path("good.wav"), wav);
  std::string why;
  // An empty optional never equals a vector, so a failed read fails here too.
  EXPECT_EQ(ReadPcmWav(Path("good.wav"), why), wav);
  EXPECT_EQ(why, "");
}

TEST_F(ReadPcmWavTest, EachBadFileSaysWhy) {
  WavFiles::Write(Path("float.wav"), WavFiles::Pcm(32, {1}, 3));
  WavFiles::Write(Path("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  // Two bytes per sample make the sound data alone kMaxWavBytes long, and the header takes the
  // file past the limit.
  std::vector<char> big = WavFiles::Pcm(16, std::vector<int32_t>(kMaxWavBytes / 2, 1));
  WavFiles::Write(Path("big.wav"), big);
  // An ordinary open of a FIFO for reading waits for a writer, and there is none here, so a reader
  // that did so would hang the test.
  ASSERT_EQ(::mkfifo(Path("fifo.wav").c_str(), 0600), 0);
  std::filesystem::create_directories(Path("folder.wav"));
  WavFiles::Write(Path("locked.wav"), WavFiles::Pcm(16, {1}));
  // TearDown can still delete this file, since removal depends on the folder's permissions.
  std::filesystem::permissions(Path("locked.wav"), std::filesystem::perms::none);
  const bool root = ::geteuid() == 0;  // root reads a file without permissions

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
    // An empty reason stands for a successful read, which is what root gets for locked.wav.
    EXPECT_EQ(ReadPcmWav(path, why).has_value(), reason.empty()) << path;
    EXPECT_EQ(why, reason) << path;
  }
}

}  // namespace
