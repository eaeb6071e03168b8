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
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMasterVolumeLevelScalar,
                                         E_FAIL);
  EXPECT_ANY_THROW(GiveLevelBack(levels, kMic));
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMasterVolumeLevelScalar,
                                         S_OK);
  EXPECT_TRUE(levels.Remembers(kMic));
  ASSERT_TRUE(GiveLevelBack(levels, kMic));
  EXPECT_EQ(Level(kMic), 0.42f);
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
  const struct {
    json stored;
    std::vector<std::string> problems;
  } cases[] = {
      {{{"hardMuteLevels", "x"}},
       {R"("hardMuteLevels" is a string (expected an object); no level is given back)"}},
      {{{"hardMuteLevels", {{kMic, 1.5}, {kHeadset, 0.5}}}},
       {"the stored level of '" + kMic + "' is 1.5 (expected 0 to 1); it is not given back"}},
      {{{"hardMuteLevels", {{kMic, "0.5"}}}},
       {"the stored level of '" + kMic + R"(' is "0.5" (expected 0 to 1); it is not given back)"}},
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
