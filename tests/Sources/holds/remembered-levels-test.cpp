// The levels a hard mute takes: what is written to the global settings, what
// a plug-in started again reads back, the presses that come before the
// stored levels arrive, and the level an unmute gives back, on the simulator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Sources/holds/HardMute.h"
#include "Sources/holds/RememberedLevels.h"
#include "runtime/InjectedFailures.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "support/TwoMicrophones.h"

namespace {

using json = nlohmann::json;

using TwoMicrophones::kHeadset;
using TwoMicrophones::kMic;

// The simulator's own record of an endpoint's level.
float Level(const std::string& id) { return std::as_const(SimAudio::System()).Volume(id); }

class RememberedLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TwoMicrophones::Reset();
    auto& system = SimAudio::System();
    system.SetVolume(kMic, 0.42f);
    system.SetVolume(kHeadset, 0.8f);
  }

  // Levels that write where the test reads them, with the stored levels known.
  RememberedLevels Levels(const json& stored = json::object()) {
    RememberedLevels levels([this](const json& all) { written.push_back(all); },
                            [this] { ++requests; });
    std::vector<std::string> problems;
    levels.GlobalSettingsArrived(stored, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    return levels;
  }

  std::vector<json> written;
  int requests = 0;
};

TEST_F(RememberedLevelsTest, EveryChangeWritesTheWholeGlobalSettings) {
  RememberedLevels levels = Levels({{"other", "kept"}});
  ASSERT_TRUE(TakeLevel(levels, kMic));
  EXPECT_EQ(Level(kMic), 0.0f);
  ASSERT_TRUE(TakeLevel(levels, kHeadset));
  ASSERT_TRUE(GiveLevelBack(levels, kMic));
  EXPECT_EQ(Level(kMic), 0.42f);
  EXPECT_EQ(written, (std::vector<json>{
                         {{"other", "kept"}, {"hardMuteLevels", {{kMic, 0.42}}}},
                         {{"other", "kept"}, {"hardMuteLevels", {{kHeadset, 0.8}, {kMic, 0.42}}}},
                         {{"other", "kept"}, {"hardMuteLevels", {{kHeadset, 0.8}}}},
                     }));
}

TEST_F(RememberedLevelsTest, ALevelChangedMeanwhileStandsAndIsForgotten) {
  RememberedLevels levels = Levels();
  ASSERT_TRUE(TakeLevel(levels, kMic));
  SimAudio::System().SetVolume(kMic, 0.1f);  // another program, or the dial
  EXPECT_FALSE(GiveLevelBack(levels, kMic));
  EXPECT_EQ(Level(kMic), 0.1f);
  EXPECT_FALSE(levels.Remembers(kMic));
  EXPECT_EQ(written.back(), (json{{"hardMuteLevels", json::object()}}));
}

TEST_F(RememberedLevelsTest, ALevelThatIsZeroAlreadyKeepsWhatWasRemembered) {
  RememberedLevels levels = Levels();
  ASSERT_TRUE(TakeLevel(levels, kMic));
  EXPECT_FALSE(TakeLevel(levels, kMic)) << "a second hard mute finds 0";
  ASSERT_TRUE(GiveLevelBack(levels, kMic));
  EXPECT_EQ(Level(kMic), 0.42f);
}

TEST_F(RememberedLevelsTest, ALevelThatCouldNotBeSetIsKeptForTheNextUnmute) {
  RememberedLevels levels = Levels();
  ASSERT_TRUE(TakeLevel(levels, kMic));
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetChannelVolumeLevelScalar,
                                         E_FAIL);
  EXPECT_ANY_THROW(GiveLevelBack(levels, kMic));
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetChannelVolumeLevelScalar,
                                         S_OK);
  EXPECT_TRUE(levels.Remembers(kMic));
  ASSERT_TRUE(GiveLevelBack(levels, kMic));
  EXPECT_EQ(Level(kMic), 0.42f);
}

// Each channel comes back as it was, also above 100 %, in this plug-in and in
// one started again from what this one stored.
TEST_F(RememberedLevelsTest, ALevelComesBackWithItsShape) {
  const struct {
    std::vector<float> channels;
    json stored;
  } cases[] = {
      {{0.8f, 0.4f}, {0.8, 0.4}},
      {{1.5f}, 1.5},
      {{1.5f, 0.75f}, {1.5, 0.75}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    SimAudio::System().SetChannelVolumes(kMic, c.channels);
    RememberedLevels levels = Levels();
    ASSERT_TRUE(TakeLevel(levels, kMic));
    EXPECT_EQ(SimAudio::System().ChannelVolumes(kMic), std::vector<float>(c.channels.size(), 0.0f));
    EXPECT_EQ(written.back(), (json{{"hardMuteLevels", {{kMic, c.stored}}}}));
    ASSERT_TRUE(GiveLevelBack(levels, kMic));
    EXPECT_EQ(SimAudio::System().ChannelVolumes(kMic), c.channels);

    ASSERT_TRUE(TakeLevel(levels, kMic));
    RememberedLevels after = Levels(written.back());
    ASSERT_TRUE(GiveLevelBack(after, kMic));
    EXPECT_EQ(SimAudio::System().ChannelVolumes(kMic), c.channels) << "from the stored copy";
  }
}

// Levels stored as one number, as every earlier version wrote them, are given
// back to an endpoint of any channel count as its master level.
TEST_F(RememberedLevelsTest, ALevelStoredAsOneNumberIsGivenBackToEveryChannel) {
  SimAudio::System().SetChannelVolumes(kMic, {0.0f, 0.0f});
  RememberedLevels levels = Levels({{"hardMuteLevels", {{kMic, 0.6}}}});
  ASSERT_TRUE(GiveLevelBack(levels, kMic));
  const std::vector<float> channels = SimAudio::System().ChannelVolumes(kMic);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_NEAR(channels[0], 0.6f, 1e-6f);
  EXPECT_NEAR(channels[1], 0.6f, 1e-6f);
}

// A hard mute before the host's answer writes what the plug-in holds then,
// which replaces the host's copy: the stored levels that arrive after it are
// written back with it, or the next start would have lost them.
TEST_F(RememberedLevelsTest, AWriteBeforeTheStoredLevelsArriveIsFollowedByTheMergedLevels) {
  RememberedLevels levels([this](const json& all) { written.push_back(all); },
                          [this] { ++requests; });
  levels.NeedStoredLevels();
  ASSERT_TRUE(TakeLevel(levels, kHeadset));
  ASSERT_EQ(written, (std::vector<json>{{{"hardMuteLevels", {{kHeadset, 0.8}}}}}));

  std::vector<std::string> problems;
  levels.GlobalSettingsArrived({{"hardMuteLevels", {{kMic, 0.6}}}, {"other", 1}}, problems);
  EXPECT_EQ(written.back(),
            (json{{"hardMuteLevels", {{kHeadset, 0.8}, {kMic, 0.6}}}, {"other", 1}}));

  // With nothing written before, the answer is the host's own copy: no write.
  written.clear();
  RememberedLevels quiet([this](const json& all) { written.push_back(all); }, [] {});
  quiet.GlobalSettingsArrived({{"hardMuteLevels", {{kMic, 0.6}}}}, problems);
  EXPECT_EQ(written, std::vector<json>{});
}

// A plug-in started again: the levels that the last one wrote are given back.
TEST_F(RememberedLevelsTest, AStartedPlugInGivesBackTheStoredLevels) {
  RememberedLevels before = Levels();
  ASSERT_TRUE(TakeLevel(before, kMic));
  const json stored = written.back();

  RememberedLevels after = Levels(stored);
  ASSERT_TRUE(GiveLevelBack(after, kMic));
  EXPECT_NEAR(Level(kMic), 0.42f, 1e-6f);
}

TEST_F(RememberedLevelsTest, PressesBeforeTheStoredLevelsArriveAreNotLost) {
  RememberedLevels levels([this](const json& all) { written.push_back(all); },
                          [this] { ++requests; });
  levels.NeedStoredLevels();
  levels.NeedStoredLevels();
  EXPECT_EQ(requests, 1) << "asked for once";
  // The microphone was hard-muted by the last run; an unmute comes first.
  SimAudio::System().SetVolume(kMic, 0.0f);
  EXPECT_FALSE(GiveLevelBack(levels, kMic));
  EXPECT_EQ(levels.TakeAwaited(), std::vector<std::string>{}) << "not known yet";
  // And the headset is hard-muted now, at 0.8, while an old 0.3 is stored.
  ASSERT_TRUE(TakeLevel(levels, kHeadset));

  std::vector<std::string> problems;
  levels.GlobalSettingsArrived({{"hardMuteLevels", {{kMic, 0.6}, {kHeadset, 0.3}}}}, problems);
  EXPECT_EQ(levels.TakeAwaited(), std::vector<std::string>{kMic});
  EXPECT_EQ(levels.TakeAwaited(), std::vector<std::string>{}) << "each once";
  ASSERT_TRUE(GiveLevelBack(levels, kMic));
  EXPECT_NEAR(Level(kMic), 0.6f, 1e-6f);
  ASSERT_TRUE(GiveLevelBack(levels, kHeadset));
  EXPECT_EQ(Level(kHeadset), 0.8f) << "the newer level wins";

  // A later copy from the host is older than what the plug-in knows.
  levels.GlobalSettingsArrived({{"hardMuteLevels", {{kMic, 0.9}}}}, problems);
  EXPECT_FALSE(levels.Remembers(kMic));
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(RememberedLevelsTest, StoredMembersThatAreNoLevelAreLeftOutWithALine) {
  const std::string kExpected =
      " (expected 0 to 16, or an array of such levels per channel); it is not given back";
  const struct {
    json stored;
    std::vector<std::string> problems;
  } cases[] = {
      {{{"hardMuteLevels", "x"}},
       {R"("hardMuteLevels" is a string (expected an object); no level is given back)"}},
      {{{"hardMuteLevels", {{kMic, 17}, {kHeadset, 0.5}}}},
       {"the stored level of '" + kMic + "' is 17" + kExpected}},
      {{{"hardMuteLevels", {{kMic, "0.5"}}}},
       {"the stored level of '" + kMic + R"(' is "0.5")" + kExpected}},
      {{{"hardMuteLevels", {{kMic, json::array()}}}},
       {"the stored level of '" + kMic + "' is []" + kExpected}},
      {{{"hardMuteLevels", {{kMic, {0.5, -1}}}}},
       {"the stored level of '" + kMic + "' is [0.5,-1]" + kExpected}},
      {json::array(), {}},
  };
  for (const auto& c : cases) {
    RememberedLevels levels;
    std::vector<std::string> problems;
    levels.GlobalSettingsArrived(c.stored, problems);
    EXPECT_EQ(problems, c.problems) << c.stored.dump();
    EXPECT_FALSE(levels.Remembers(kMic)) << c.stored.dump();
  }
}

}  // namespace
