// Custom feedback sounds through the plug-in's own press: a file whose
// header lies never reaches the player (the bundled sound plays, one line
// says why), the mute change comes first, and what plays is the rebuilt
// buffer, not the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "support/WavFiles.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string& kMute = ActionUUIDs::kMute;
const std::string& kToggle = ActionUUIDs::kToggle;
const auto& setState = PluginMessages::SetStateText;

// The form in which the stand-in records a sound from memory.
std::string MemoryRecord(const std::vector<char>& wav) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "memory:";
  for (const char byte : wav) {
    // The cast keeps a negative char from becoming a negative index: -10 is the byte 0xF6, which
    // gives the digits 15 and 6, so "f6". The high half comes first.
    text += kDigits[static_cast<unsigned char>(byte) >> 4];
    text += kDigits[static_cast<unsigned char>(byte) & 15];
  }
  return text;
}

// Three little-endian 16-bit samples: the bytes 10, 0 are 10, the bytes -10, -1 (F6 FF) are -10,
// and 20, 0 are 20. kRebuilt must be made from the same three values.
const std::vector<char> kSamples = {10, 0, -10, -1, 20, 0};
const std::vector<char> kRebuilt = WavFiles::Pcm(16, {10, -10, 20});

// Only the RIFF size field differs between the files made here; the format and the samples stay
// valid, so a refusal can come from that field alone.
std::vector<char> WithRiffSize(uint32_t size) {
  return WavFiles::Riff({WavFiles::Fmt({}), WavFiles::Chunk("data", kSamples)}, size);
}

class FeedbackSoundTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    PluginUnderHost::SetUp();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    folder =
        std::filesystem::temp_directory_path() / ("hushkey-feedback-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    PluginUnderHost::TearDown();
    std::filesystem::remove_all(folder);
  }

  std::string Write(const std::string& name, const std::vector<char>& bytes) {
    const std::string path = (folder / name).string();
    WavFiles::Write(path, bytes);
    return path;
  }

  // The whole log message for a refused file. Tests compare it exactly, so a change to the wording
  // in the plug-in has to be made here too.
  std::string Refused(const std::string& path, const std::string& why) {
    return PluginMessages::LogText("FeedbackSound.cpp: Custom sound '" + path + "' not played (" +
                                   why + "); playing the bundled one");
  }

  std::filesystem::path folder;
};

// `name` becomes part of the test's name, so it must be unique and made of letters and digits;
// `why` is the text between the parentheses of the log line.
struct LyingFileCase {
  std::string name;
  std::vector<char> file;
  std::string why;
};

class LyingFileTest : public FeedbackSoundTest,
                      public ::testing::WithParamInterface<LyingFileCase> {};

TEST_P(LyingFileTest, PressMutesAndPlaysTheBundledSound) {
  const LyingFileCase& c = GetParam();
  const std::string path = Write("lying.wav", c.file);
  const json settings = {{"deviceID", kMicA}, {"muteSound", path}};
  // The microphone starts live, which the key shows as state 1; the press then has to bring state
  // 0.
  talk.Appear(kMute, "k1", settings, 1);
  Send("keyUp", kMute, "k1", settings);
  // Messages are read one by one, so this also fixes their order: the refusal is sent before the
  // new state.
  EXPECT_EQ(talk.Next(), Refused(path, c.why));
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_EQ(Sounds(), std::vector<std::string>{"mute.wav"});
}

// A RIFF size leaves out the 8 bytes of the tag and the size itself: this file has 12 + 24 + 14 =
// 50 bytes, so the true size is 42. The size passed in does not change the file's length, so 0
// will do.
const uint32_t kTrueRiffSize = static_cast<uint32_t>(WithRiffSize(0).size() - 8);

// Each file has one lie. "DataPlus64KiB" claims 65542 bytes of data where 6 follow. For 65535
// channels of 2 bytes a true block align would be 131070, too much for its 16-bit field, so 2 is
// written; the channel count is still the reason given.
INSTANTIATE_TEST_SUITE_P(
    Files, LyingFileTest,
    ::testing::Values(LyingFileCase{"RiffSize4GB", WithRiffSize(0xFFFFFFFF),
                                    "the RIFF size claims more bytes than the file holds"},
                      LyingFileCase{"RiffSizePlus64KiB", WithRiffSize(kTrueRiffSize + 65536),
                                    "the RIFF size claims more bytes than the file holds"},
                      LyingFileCase{"DataPlus64KiB",
                                    WavFiles::Riff({WavFiles::Fmt({}),
                                                    WavFiles::Chunk("data", kSamples, 6 + 65536)}),
                                    "the 'data' chunk claims more bytes than the file holds"},
                      LyingFileCase{"Channels65535",
                                    WavFiles::Riff({WavFiles::Fmt({1, 65535, 8000, 16, 2}),
                                                    WavFiles::Chunk("data", kSamples)}),
                                    "65535 channels (1 to 8 are played)"}),
    [](const ::testing::TestParamInfo<LyingFileCase>& info) { return info.param.name; });

// Key-down of a push-to-talk hold unmutes before any sound; a lying sound on
// either end leaves the hold working, and the release mutes again.
TEST_F(FeedbackSoundTest, PushToTalkHoldWithLyingSoundsStillEndsMuted) {
  const std::string path = Write("lying.wav", WithRiffSize(0xFFFFFFFF));
  const json settings = {
      {"deviceID", kMicA}, {"pressMode", "pushToTalk"}, {"muteSound", path}, {"unmuteSound", path}};
  // Muted before the key appears, so that it starts in state 0 and the hold has something to
  // unmute.
  SimAudio::System().SetMuted(kMicA, true);
  SimAudio::System().Flush();
  talk.Appear(kToggle, "k1", settings, 0);
  Send("keyDown", kToggle, "k1", settings);
  Settle(kToggle, "k1");
  EXPECT_FALSE(SimAudio::System().Muted(kMicA));
  Send("keyUp", kToggle, "k1", settings);
  // The release mutes only after this delay, so without moving the clock the microphone would
  // still be live below.
  Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  Settle(kToggle, "k1");
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

// The player gets the format chunk first and nothing but the two chunks,
// whatever order and extra chunks the file had.
TEST_F(FeedbackSoundTest, WhatPlaysIsTheRebuiltBuffer) {
  // The LIST chunk has an odd size, so the reader must also step over its pad byte to find the
  // "fmt " chunk behind it.
  const std::string path = Write(
      "odd.wav", WavFiles::Riff({WavFiles::Chunk("data", kSamples),
                                 WavFiles::Chunk("LIST", {'x', 'y', 'z'}), WavFiles::Fmt({})}));
  const json settings = {{"deviceID", kMicA}, {"muteSound", path}};
  talk.Appear(kMute, "k1", settings, 1);
  Send("keyUp", kMute, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  // Comparing every byte shows that the sound came from memory and that neither the LIST chunk nor
  // the file's chunk order got through.
  EXPECT_EQ(Standin::RequestedSounds(), std::vector<std::string>{MemoryRecord(kRebuilt)});
}

}  // namespace
