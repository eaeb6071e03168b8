// "hardMute" and "muteOnStart" on the keys, in-process under the fake host
// with the simulator driven directly: the level goes to 0 with the flag and
// comes back while it is still 0, for single endpoints and groups, through
// presses and holds, from the global settings of a plug-in that ran before;
// and the keys mute their targets at start and at wake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "runtime/InjectedFailures.h"

namespace {

using json = nlohmann::json;

const std::string kMicC = "{0.0.1.00000000}.{c}";
const std::string& kMute = ActionUUIDs::kMute;
const std::string& kUnmute = ActionUUIDs::kUnmute;
const std::string& kToggle = ActionUUIDs::kToggle;
constexpr float kLevelA = 0.6f;
constexpr float kLevelC = 0.3f;

// Mic A and Mic C live, at 0.6 and 0.3; Mic B muted.
class HardMuteTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    PluginUnderHost::SetUp();
    auto& system = SimAudio::System();
    system.AddEndpoint({kMicC, eCapture, DEVICE_STATE_ACTIVE, "Mic C", {}, {}});
    system.SetVolume(kMicA, kLevelA);
    system.SetVolume(kMicC, kLevelC);
    system.Flush();
  }

  void Place(const std::string& action, const std::string& key, const json& settings) {
    keys[key] = {action, settings};
    Send("willAppear", action, key, settings);
    talk.ExpectCreatedOnFirstUse(action, key);
    Settle(action, key);
  }
  void Event(const std::string& event, const std::string& key) {
    Send(event, keys[key].first, key, keys[key].second);
  }
  void Press(const std::string& key) {
    Event("keyDown", key);
    Event("keyUp", key);
  }
  // What the plug-in sent once everything so far has been handled.
  std::vector<json> Sent(const std::string& key) {
    std::vector<json> sent;
    for (const std::string& text : Settle(keys[key].first, key)) {
      sent.push_back(json::parse(text));
    }
    for (const std::string& text : Settle(keys[key].first, key)) {
      sent.push_back(json::parse(text));
    }
    return sent;
  }
  static std::vector<json> Events(const std::vector<json>& sent, const std::string& event) {
    std::vector<json> found;
    for (const json& message : sent) {
      if (message.value("event", "") == event) {
        found.push_back(message);
      }
    }
    return found;
  }
  static std::vector<std::string> LogLines(const std::vector<json>& sent) {
    std::vector<std::string> lines;
    for (const json& message : Events(sent, "logMessage")) {
      lines.push_back(message["payload"]["message"].get<std::string>());
    }
    return lines;
  }
  // The simulator's own record of an endpoint's level.
  static float Level(const std::string& id) { return std::as_const(SimAudio::System()).Volume(id); }
  static bool Muted(const std::string& id) { return SimAudio::System().Muted(id); }

  std::map<std::string, std::pair<std::string, json>> keys;
};

// ---- A press on each key, single endpoints and groups ----------------------

struct PressCase {
  const char* name;
  const std::string* muteAction;    // the key that mutes
  const std::string* unmuteAction;  // the key that unmutes (the same for a toggle)
  bool group;                       // Mic A and Mic C, else Mic A alone
  bool levelChangedMeanwhile;       // another program sets 0.1 while muted
};

class HardMutePressTest : public HardMuteTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(HardMutePressTest, TheLevelGoesToZeroAndComesBackWhileItIsStillZero) {
  const PressCase& c = GetParam();
  const std::vector<std::string> targets =
      c.group ? std::vector<std::string>{kMicA, kMicC} : std::vector<std::string>{kMicA};
  const std::vector<float> levels =
      c.group ? std::vector<float>{kLevelA, kLevelC} : std::vector<float>{kLevelA};
  json settings = c.group ? json{{"deviceIDs", targets}} : json{{"deviceID", kMicA}};
  settings["hardMute"] = true;
  Place(*c.muteAction, "muter", settings);
  const bool toggle = c.muteAction == c.unmuteAction;
  if (!toggle) {
    Place(*c.unmuteAction, "unmuter", settings);
  }

  Press("muter");
  const std::vector<json> muting = Sent("muter");
  for (const std::string& id : targets) {
    EXPECT_TRUE(Muted(id)) << id;
    EXPECT_EQ(Level(id), 0.0f) << id;
  }
  // The face follows the flag alone: muted, whatever the level does.
  const int mutedState = *c.muteAction == kUnmute ? 1 : 0;
  const auto states = Events(muting, "setState");
  ASSERT_FALSE(states.empty());
  for (const json& state : states) {
    if (state["context"] == "muter") {
      EXPECT_EQ(state["payload"]["state"], mutedState) << state.dump();
    }
  }
  EXPECT_EQ(Sounds(), std::vector<std::string>{"mute.wav"}) << "one sound for the press";
  Standin::ClearRequestedSounds();

  if (c.levelChangedMeanwhile) {
    SimAudio::System().SetVolume(kMicA, 0.1f);
  }
  Press(toggle ? "muter" : "unmuter");
  Sent(toggle ? "muter" : "unmuter");
  for (size_t i = 0; i < targets.size(); ++i) {
    EXPECT_FALSE(Muted(targets[i])) << targets[i];
    const float expected = c.levelChangedMeanwhile && targets[i] == kMicA ? 0.1f : levels[i];
    EXPECT_EQ(Level(targets[i]), expected) << targets[i];
  }
  EXPECT_EQ(Sounds(), std::vector<std::string>{"unmute.wav"});
  EXPECT_EQ(host.Keys().GlobalSettings(), (json{{"hardMuteLevels", json::object()}}))
      << "nothing is left to give back";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HardMutePressTest,
    ::testing::Values(PressCase{"MuteThenUnmute", &kMute, &kUnmute, false, false},
                      PressCase{"MuteThenUnmuteLevelChanged", &kMute, &kUnmute, false, true},
                      PressCase{"MuteThenUnmuteGroup", &kMute, &kUnmute, true, false},
                      PressCase{"MuteThenUnmuteGroupLevelChanged", &kMute, &kUnmute, true, true},
                      PressCase{"Toggle", &kToggle, &kToggle, false, false},
                      PressCase{"ToggleLevelChanged", &kToggle, &kToggle, false, true},
                      PressCase{"ToggleGroup", &kToggle, &kToggle, true, false},
                      PressCase{"ToggleGroupLevelChanged", &kToggle, &kToggle, true, true}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return info.param.name; });

TEST_F(HardMuteTest, AMuteKeyOnAMutedEndpointStillTakesItsLevel) {
  // Muted by another program, at a level that the driver may pass through.
  SimAudio::System().SetMuted(kMicA, true);
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  EXPECT_EQ(Level(kMicA), 0.0f);
  EXPECT_EQ(host.Keys().GlobalSettings(), (json{{"hardMuteLevels", {{kMicA, 0.6}}}}));
}

TEST_F(HardMuteTest, AKeyWithoutHardMuteLeavesTheLevelAsItIs) {
  Place(kToggle, "plain", {{"deviceID", kMicA}});
  Press("plain");
  const std::vector<json> sent = Sent("plain");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), kLevelA);
  EXPECT_TRUE(Events(sent, "getGlobalSettings").empty()) << "a plain key asks for nothing";
  EXPECT_TRUE(Events(sent, "setGlobalSettings").empty());
}

TEST_F(HardMuteTest, ADialTurnedOnAHardMutedEndpointSetsItsLevelAndTheKeyStaysMuted) {
  Place(kToggle, "toggle", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("toggle");
  Sent("toggle");
  const json dial = {{"deviceID", kMicA}};
  host.SendEvent(FakeHost::DialEvent("willAppear", ActionUUIDs::kDial, "dial", dial));
  host.SendEvent(FakeHost::DialEvent("dialRotate", ActionUUIDs::kDial, "dial", dial,
                                     {{"ticks", 2}, {"pressed", false}}));
  const std::vector<json> sent = Sent("toggle");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_FLOAT_EQ(Level(kMicA), 0.1f);
  for (const json& state : Events(sent, "setState")) {
    EXPECT_EQ(state["payload"]["state"], 0) << state.dump();
  }
  // The level chosen on the dial stands at the unmute.
  Press("toggle");
  Sent("toggle");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_FLOAT_EQ(Level(kMicA), 0.1f);
}

// ---- The levels of a plug-in that ran before -------------------------------

TEST_F(HardMuteTest, AnUnmuteGivesBackTheLevelThatTheLastRunStored) {
  // As the last run left it: Mic A muted at 0, its level stored by the host.
  host.Keys().SetGlobalSettings({{"hardMuteLevels", {{kMicA, 0.6}}}, {"other", 1}});
  SimAudio::System().SetMuted(kMicA, true);
  SimAudio::System().SetVolume(kMicA, 0.0f);
  Place(kUnmute, "unmuter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("unmuter");
  const std::vector<json> sent = Sent("unmuter");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_FLOAT_EQ(Level(kMicA), 0.6f);
  ASSERT_EQ(Events(sent, "setGlobalSettings").size(), 1u);
  EXPECT_EQ(Events(sent, "setGlobalSettings")[0]["payload"],
            (json{{"hardMuteLevels", json::object()}, {"other", 1}}))
      << "the host's other members are kept";
}

TEST_F(HardMuteTest, AnUnmuteBeforeTheStoredLevelsArriveGetsItsLevelWhenTheyDo) {
  host.AnswerGlobalSettings(false);
  SimAudio::System().SetMuted(kMicA, true);
  SimAudio::System().SetVolume(kMicA, 0.0f);
  SimAudio::System().SetMuted(kMicC, true);
  SimAudio::System().SetVolume(kMicC, 0.0f);
  Place(kUnmute, "unmuter", {{"deviceIDs", {kMicA, kMicC}}, {"hardMute", true}});
  Press("unmuter");
  Sent("unmuter");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f) << "no level is known yet";
  // Mic C is muted again before the answer: its level waits for its unmute.
  SimAudio::System().SetMuted(kMicC, true);

  host.SendEvent({{"event", "didReceiveGlobalSettings"},
                  {"payload", {{"settings", {{"hardMuteLevels", {{kMicA, 0.6}, {kMicC, 0.3}}}}}}}});
  const std::vector<json> sent = Sent("unmuter");
  EXPECT_FLOAT_EQ(Level(kMicA), 0.6f);
  EXPECT_EQ(Level(kMicC), 0.0f);
  EXPECT_EQ(
      LogLines(sent),
      (std::vector<std::string>{"HardMute.cpp: Device '" + kMicA +
                                "' got back the level that a hard mute took, now that the stored "
                                "levels are known"}));
  Press("unmuter");
  Sent("unmuter");
  EXPECT_FALSE(Muted(kMicC));
  EXPECT_FLOAT_EQ(Level(kMicC), 0.3f);
}

// A host that lets the request for the stored levels go unanswered: it is
// made again, each time after twice the wait, with a line; an answer ends it.
TEST_F(HardMuteTest, AnUnansweredRequestForTheStoredLevelsIsMadeAgainWithALine) {
  host.AnswerGlobalSettings(false);
  Place(kUnmute, "unmuter", {{"deviceID", kMicA}, {"hardMute", true}});
  const auto asked = [](const std::vector<json>& sent) {
    return Events(sent, "getGlobalSettings").size();
  };
  using std::chrono::milliseconds;
  Elapse(kUnmute, "unmuter", milliseconds(1999));
  EXPECT_EQ(asked(Sent("unmuter")), 0u) << "not before the wait";
  Elapse(kUnmute, "unmuter", milliseconds(1));
  std::vector<json> sent = Sent("unmuter");
  EXPECT_EQ(asked(sent), 1u);
  EXPECT_EQ(LogLines(sent),
            std::vector<std::string>{"RememberedLevels.cpp: No answer to \"getGlobalSettings\" in "
                                     "2 s: the levels that hard mutes took are not known yet; "
                                     "asking again"});
  host.AnswerGlobalSettings(true);
  Elapse(kUnmute, "unmuter", std::chrono::seconds(4));
  sent = Sent("unmuter");
  EXPECT_EQ(asked(sent), 1u) << "after twice the wait";
  EXPECT_EQ(clock.PendingTasks(), 0u) << "answered: nothing more is asked";
}

// ---- Holds ------------------------------------------------------------------

struct HoldCase {
  const char* mode;
  bool mutedBefore;  // Mic A's flag before the press (its level 0 then, as a hard mute left it)
  bool longPress;
  bool mutedWhileHeld;
};

class HardMuteHoldTest : public HardMuteTest, public ::testing::WithParamInterface<HoldCase> {};

// Each hold gives back exactly what it took: the flag and the level.
TEST_P(HardMuteHoldTest, TheHoldGivesBackTheFlagAndTheLevel) {
  const HoldCase& c = GetParam();
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", c.mode}});
  if (c.mutedBefore) {
    // Hard-muted by a press first: muted at 0, 0.6 remembered.
    Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
    Press("muter");
    Sent("muter");
  }
  Standin::ClearRequestedSounds();
  const float levelBefore = Level(kMicA);

  Event("keyDown", "k1");
  Sent("k1");
  EXPECT_EQ(Muted(kMicA), c.mutedWhileHeld);
  EXPECT_EQ(Level(kMicA), c.mutedWhileHeld ? 0.0f : kLevelA);
  if (c.longPress) {
    Elapse(kToggle, "k1", ToggleMuteAction::kLongPress);
  }
  Event("keyUp", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  Sent("k1");
  EXPECT_EQ(Muted(kMicA), c.mutedBefore) << "the flag is back";
  EXPECT_EQ(Level(kMicA), levelBefore) << "the level is back";
  EXPECT_EQ(Sounds().size(), 2u) << "one sound for the press, one for its end";
}

INSTANTIATE_TEST_SUITE_P(Holds, HardMuteHoldTest,
                         ::testing::Values(HoldCase{"pushToMute", false, false, true},
                                           HoldCase{"pushToTalk", true, false, false},
                                           HoldCase{"holdToTalk", false, true, true},
                                           HoldCase{"holdToTalk", true, true, false}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                           return std::string(info.param.mode) + (info.param.mutedBefore
                                                                      ? "OnAMutedMicrophone"
                                                                      : "OnALiveMicrophone");
                         });

TEST_F(HardMuteTest, AHoldsLevelComesBackOnEveryEarlyEndWhileItIsStillZero) {
  const struct {
    const char* name;
    std::function<void()> end;
  } ends[] = {
      {"wake",
       [this] {
         host.SendEvent({{"event", "systemDidWakeUp"}});
       }},
      {"disappear", [this] { Event("willDisappear", "k1"); }},
      {"new target",
       [this] {
         Send("didReceiveSettings", kToggle, "k1",
              {{"deviceID", kMicC}, {"hardMute", true}, {"pressMode", "pushToMute"}});
       }},
  };
  for (const auto& end : ends) {
    SimAudio::System().SetMuted(kMicA, false);
    SimAudio::System().SetVolume(kMicA, kLevelA);
    Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToMute"}});
    Event("keyDown", "k1");
    Sent("k1");
    ASSERT_EQ(Level(kMicA), 0.0f) << end.name;
    end.end();
    Sent("k1");
    EXPECT_FALSE(Muted(kMicA)) << end.name;
    EXPECT_EQ(Level(kMicA), kLevelA) << end.name;
    Event("keyUp", "k1");
    Sent("k1");
    EXPECT_EQ(Level(kMicA), kLevelA) << end.name << ": the late key-up changes nothing";
  }
}

TEST_F(HardMuteTest, AHoldLeavesALevelChangedMeanwhile) {
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToMute"}});
  Event("keyDown", "k1");
  Sent("k1");
  SimAudio::System().SetVolume(kMicA, 0.25f);
  Event("keyUp", "k1");
  Sent("k1");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.25f);
}

// A plain hold on top of a hard one: the level comes back with the last.
TEST_F(HardMuteTest, OverlappingHoldsGiveTheLevelBackWithTheLast) {
  Place(kToggle, "hard", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToMute"}});
  Place(kToggle, "plain", {{"deviceID", kMicA}, {"pressMode", "pushToMute"}});
  Event("keyDown", "hard");
  Event("keyDown", "plain");
  Event("keyUp", "hard");
  Sent("hard");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f) << "the plain hold still keeps it";
  Event("keyUp", "plain");
  Sent("plain");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), kLevelA);
}

// A hard push-to-talk hold on a hard-muted microphone gives its level back
// for the hold only. When the link closes during it, the release takes the
// level to 0 again and cannot write: the host's copy must still hold the
// level, or the next start's hard unmute leaves the microphone at 0.
TEST_F(HardMuteTest, ALinkThatClosesDuringAHardHoldLeavesItsLevelStored) {
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  const json stored = {{"hardMuteLevels", {{kMicA, 0.6}}}};
  ASSERT_EQ(host.Keys().GlobalSettings(), stored);
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Sent("k1");
  ASSERT_FALSE(Muted(kMicA));
  ASSERT_EQ(Level(kMicA), kLevelA);
  EXPECT_EQ(host.Keys().GlobalSettings(), stored) << "kept while the hold runs";

  CloseLink();
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
  EXPECT_EQ(host.Keys().GlobalSettings(), stored);
}

// The level that the release takes replaces the one that the press was lent.
TEST_F(HardMuteTest, AHardHoldStoresTheLevelThatItsReleaseTook) {
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Sent("k1");
  SimAudio::System().SetVolume(kMicA, 0.25f);
  Event("keyUp", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  Sent("k1");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
  EXPECT_EQ(host.Keys().GlobalSettings(), (json{{"hardMuteLevels", {{kMicA, 0.25}}}}))
      << "the level it had at the release";
}

// A level that cannot be given back at the press must not keep the release
// from muting the flag again.
TEST_F(HardMuteTest, APushToTalkReleaseMutesAlsoWhenThePressCouldNotSetTheLevel) {
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToTalk"}});
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetChannelVolumeLevelScalar,
                                         E_FAIL);
  Event("keyDown", "k1");
  const std::vector<json> pressed = Sent("k1");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_EQ(Events(pressed, "showAlert").size(), 1u);
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetChannelVolumeLevelScalar,
                                         S_OK);
  Event("keyUp", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  Sent("k1");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
}

// ---- Overlapping holds and their debts -------------------------------------

// The two keys of a case, each a hold on Mic A, pressed in order.
struct OverlapCase {
  const char* name;
  const char* firstMode;
  bool firstHard;
  const char* secondMode;
  bool secondHard;
  bool firstReleasedFirst;
  // Mic A after the first release, and after both.
  bool mutedBetween;
  float levelBetween;
};

class HardMuteOverlapTest : public HardMuteTest,
                            public ::testing::WithParamInterface<OverlapCase> {};

// Mic A hard-muted to begin with: muted at 0, its level remembered. While a
// hold keeps it live its level is up; after the last hold it is hard-muted
// again.
TEST_P(HardMuteOverlapTest, ALiveHoldIsNeverAtZeroAndTheLastEndHardMutesAgain) {
  const OverlapCase& c = GetParam();
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  Place(kToggle, "a", {{"deviceID", kMicA}, {"hardMute", c.firstHard}, {"pressMode", c.firstMode}});
  Place(kToggle, "b",
        {{"deviceID", kMicA}, {"hardMute", c.secondHard}, {"pressMode", c.secondMode}});
  Event("keyDown", "a");
  Event("keyDown", "b");
  Sent("b");
  const char* first = c.firstReleasedFirst ? "a" : "b";
  const char* second = c.firstReleasedFirst ? "b" : "a";
  Event("keyUp", first);
  Elapse(kToggle, first, ToggleMuteAction::kReleaseDelay);
  Sent(first);
  EXPECT_EQ(Muted(kMicA), c.mutedBetween);
  EXPECT_EQ(Level(kMicA), c.levelBetween);
  Event("keyUp", second);
  Elapse(kToggle, second, ToggleMuteAction::kReleaseDelay);
  Sent(second);
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
  Place(kUnmute, "unmuter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("unmuter");
  Sent("unmuter");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), kLevelA) << "the level is still remembered";
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HardMuteOverlapTest,
    ::testing::Values(OverlapCase{"TwoPushToTalk", "pushToTalk", true, "pushToTalk", true, true,
                                  false, kLevelA},
                      OverlapCase{"PushToTalkUnderPlainPushToTalk", "pushToTalk", true,
                                  "pushToTalk", false, true, false, kLevelA},
                      OverlapCase{"PushToMuteOverPushToTalkEndsFirst", "pushToTalk", true,
                                  "pushToMute", true, false, false, kLevelA},
                      OverlapCase{"PushToTalkUnderPushToMuteEndsFirst", "pushToTalk", true,
                                  "pushToMute", true, true, true, 0.0f}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

// A microphone muted by its flag alone, its level up: a hard hold that ends
// muted ends at 0, with the level remembered, as a hard toggle's mute does.
TEST_F(HardMuteTest, AHardTalkHoldOnAFlagMutedMicrophoneEndsAtZero) {
  for (const char* mode : {"pushToTalk", "holdToTalk"}) {
    SimAudio::System().SetMuted(kMicA, true);
    SimAudio::System().SetVolume(kMicA, kLevelA);
    Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", mode}});
    Event("keyDown", "k1");
    Sent("k1");
    ASSERT_FALSE(Muted(kMicA)) << mode;
    Elapse(kToggle, "k1", ToggleMuteAction::kLongPress);
    Event("keyUp", "k1");
    Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
    Sent("k1");
    EXPECT_TRUE(Muted(kMicA)) << mode;
    EXPECT_EQ(Level(kMicA), 0.0f) << mode;
    EXPECT_EQ(host.Keys().GlobalSettings(), (json{{"hardMuteLevels", {{kMicA, 0.6}}}})) << mode;
  }
}

// Live at 0 (hard-muted, then unmuted elsewhere): a hard hold, talking or
// muting, leaves the microphone as it found it, never at the level that the
// earlier mute remembered (the push-to-mute case was found by the invariant
// fuzzer; its input is a regression seed). A talk hold gives the level back
// while it runs.
struct LiveAtZeroCase {
  const char* name;
  const char* pressMode;
  bool mutedWhileHeld;
  float levelWhileHeld;
  bool releaseWaits;  // a talk hold mutes again after the release delay
};

class HardMuteLiveAtZeroTest : public HardMuteTest,
                               public ::testing::WithParamInterface<LiveAtZeroCase> {};

TEST_P(HardMuteLiveAtZeroTest, AHardHoldOnALiveMicrophoneAtZeroLeavesItAtZero) {
  const LiveAtZeroCase& c = GetParam();
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  SimAudio::System().SetMuted(kMicA, false);
  Sent("muter");
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", c.pressMode}});
  Event("keyDown", "k1");
  Sent("k1");
  ASSERT_EQ(Muted(kMicA), c.mutedWhileHeld);
  EXPECT_EQ(Level(kMicA), c.levelWhileHeld);
  Event("keyUp", "k1");
  if (c.releaseWaits) {
    Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  }
  Sent("k1");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HardMuteLiveAtZeroTest,
    ::testing::Values(LiveAtZeroCase{"PushToTalk", "pushToTalk", false, kLevelA, true},
                      LiveAtZeroCase{"PushToMute", "pushToMute", true, 0.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The release sets the flag and its level step fails once: the retry still
// takes the level, and the key alerts.
TEST_F(HardMuteTest, AHardReleaseWhoseLevelFailsTakesItOnTheRetry) {
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Sent("k1");
  ASSERT_EQ(Level(kMicA), kLevelA);
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMasterVolumeLevelScalar,
                                         E_FAIL);
  Event("keyUp", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  const std::vector<json> failed = Sent("k1");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Events(failed, "showAlert").size(), 1u);
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMasterVolumeLevelScalar,
                                         S_OK);
  Elapse(kToggle, "k1", ToggleMuteAction::kRetryInterval);
  Sent("k1");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), 0.0f);
}

// ---- Changes during a hold that stand after it -----------------------------

// A push-to-mute hold on live Mic A; during it something unmutes Mic A and
// mutes it again. That last, deliberate mute stands after the release.
TEST_F(HardMuteTest, AMuteMadeDuringAHoldStandsAfterIt) {
  const struct {
    const char* name;
    std::function<void()> unmuteAndMuteAgain;
  } changes[] = {
      {"another key",
       [this] {
         Press("unmuter");
         Press("muter");
       }},
      {"the mixer",
       [this] {
         SimAudio::System().SetMuted(kMicA, false);
         Sent("k1");  // each change is reported on its own
         SimAudio::System().SetMuted(kMicA, true);
       }},
  };
  Place(kMute, "muter", {{"deviceID", kMicA}});
  Place(kUnmute, "unmuter", {{"deviceID", kMicA}});
  for (const auto& change : changes) {
    SimAudio::System().SetMuted(kMicA, false);
    Place(kToggle, "k1", {{"deviceID", kMicA}, {"pressMode", "pushToMute"}});
    Event("keyDown", "k1");
    Sent("k1");
    ASSERT_TRUE(Muted(kMicA)) << change.name;
    change.unmuteAndMuteAgain();
    Sent("k1");
    Event("keyUp", "k1");
    Sent("k1");
    EXPECT_TRUE(Muted(kMicA)) << change.name;
  }
}

// A mute at a wake stands whatever order the keys are visited in: every
// key's holds end first.
TEST_F(HardMuteTest, AWakesMuteOnStartStandsOverAnotherKeysHold) {
  Place(kMute, "a-start", {{"deviceID", kMicA}, {"muteOnStart", true}});
  SimAudio::System().SetMuted(kMicA, false);
  Sent("a-start");
  Place(kToggle, "b-hold", {{"deviceID", kMicA}, {"pressMode", "pushToMute"}});
  Event("keyDown", "b-hold");
  Sent("b-hold");
  ASSERT_TRUE(Muted(kMicA));
  host.SendEvent({{"event", "systemDidWakeUp"}});
  Sent("b-hold");
  EXPECT_TRUE(Muted(kMicA));
  Event("keyUp", "b-hold");
  Sent("b-hold");
  EXPECT_TRUE(Muted(kMicA));
}

// ---- Mute at start ----------------------------------------------------------

TEST_F(HardMuteTest, MuteOnStartMutesAtTheFirstAppearanceWithALineAndNoSound) {
  Place(kUnmute, "start", {{"deviceID", kMicA}, {"muteOnStart", true}});
  Place(kToggle, "hard", {{"deviceIDs", {kMicC}}, {"muteOnStart", true}, {"hardMute", true}});
  const std::vector<json> sent = Sent("hard");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_EQ(Level(kMicA), kLevelA);
  EXPECT_TRUE(Muted(kMicC));
  EXPECT_EQ(Level(kMicC), 0.0f) << "with the key's hard mute";
  EXPECT_EQ(Sounds(), std::vector<std::string>{});
}

TEST_F(HardMuteTest, MuteOnStartWritesOneLinePerMute) {
  Send("willAppear", kMute, "start", {{"deviceID", kMicA}, {"muteOnStart", true}});
  talk.ExpectCreatedOnFirstUse(kMute, "start");
  const std::vector<std::string> sent = Settle(kMute, "start");
  std::vector<std::string> lines;
  for (const std::string& text : sent) {
    const json message = json::parse(text);
    if (message["event"] == "logMessage") {
      lines.push_back(message["payload"]["message"]);
    }
  }
  EXPECT_EQ(lines, std::vector<std::string>{
                       "BaseMuteAction.cpp: Action start: muted its devices at start, as its "
                       "settings ask"});
}

TEST_F(HardMuteTest, MuteOnStartMutesAgainAtWakeButNotAtALaterAppearance) {
  Place(kMute, "start", {{"deviceID", kMicA}, {"muteOnStart", true}});
  ASSERT_TRUE(Muted(kMicA));
  SimAudio::System().SetMuted(kMicA, false);

  // A page change: the key leaves and comes back, another appears first.
  Event("willDisappear", "start");
  Event("willAppear", "start");
  Sent("start");
  Place(kToggle, "later", {{"deviceID", kMicC}, {"muteOnStart", true}});
  Sent("later");
  EXPECT_FALSE(Muted(kMicA));
  EXPECT_FALSE(Muted(kMicC));

  host.SendEvent({{"event", "systemDidWakeUp"}});
  const std::vector<json> sent = Sent("start");
  EXPECT_TRUE(Muted(kMicA));
  EXPECT_TRUE(Muted(kMicC));
  EXPECT_EQ(Sounds(), std::vector<std::string>{});
  EXPECT_EQ(LogLines(sent), (std::vector<std::string>{
                                "BaseMuteAction.cpp: Action later: muted its devices after the "
                                "system woke, as its settings ask",
                                "BaseMuteAction.cpp: Action start: muted its devices after the "
                                "system woke, as its settings ask"}));
}

// A push-to-mute hold over the wake ends first, so that its end cannot
// unmute the microphone that the wake muted.
TEST_F(HardMuteTest, AWakeMutesAfterTheHoldsHaveEnded) {
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"muteOnStart", true}, {"pressMode", "pushToMute"}});
  SimAudio::System().SetMuted(kMicA, false);
  Event("keyDown", "k1");
  Sent("k1");
  ASSERT_TRUE(Muted(kMicA));
  host.SendEvent({{"event", "systemDidWakeUp"}});
  Event("keyUp", "k1");
  Sent("k1");
  EXPECT_TRUE(Muted(kMicA));
}

// ---- The log line of a failure names the call and its error -----------------

// Each line comes before an alert or instead of a change; it must say which
// platform call failed and how, not only "Device not available".
TEST_F(HardMuteTest, EveryFailureLineNamesTheCallAndItsError) {
  const std::string setLevelFailed =
      "IAudioEndpointVolume::SetChannelVolumeLevelScalar returned 0x80004005 (E_FAIL)";
  auto& system = SimAudio::System();
  auto fail = [&](Standin::PlatformOperation operation, bool failing) {
    system.SetOperationFailure(operation, failing ? E_FAIL : S_OK);
  };
  auto contains = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };

  // A hard push-to-talk hold whose level cannot be given back.
  Place(kMute, "muter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("muter");
  Sent("muter");
  Place(kToggle, "k1", {{"deviceID", kMicA}, {"hardMute", true}, {"pressMode", "pushToTalk"}});
  fail(Standin::PlatformOperation::SetChannelVolumeLevelScalar, true);
  Event("keyDown", "k1");
  std::vector<std::string> lines = LogLines(Sent("k1"));
  EXPECT_TRUE(contains(lines, "ToggleMuteAction.cpp: Action k1: the level of device '" + kMicA +
                                  "' was left as it is (" + setLevelFailed + ")"))
      << ::testing::PrintToString(lines);
  fail(Standin::PlatformOperation::SetChannelVolumeLevelScalar, false);
  Event("keyUp", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  Sent("k1");

  // A mute at start that the endpoint refuses.
  fail(Standin::PlatformOperation::SetMute, true);
  system.SetMuted(kMicC, false);
  Send("willAppear", kMute, "start", {{"deviceID", kMicC}, {"muteOnStart", true}});
  talk.ExpectCreatedOnFirstUse(kMute, "start");
  keys["start"] = {kMute, {{"deviceID", kMicC}, {"muteOnStart", true}}};
  lines = LogLines(Sent("start"));
  EXPECT_TRUE(contains(lines,
                       "BaseMuteAction.cpp: Action start: could not mute its devices at "
                       "start (IAudioEndpointVolume::SetMute returned 0x80004005 (E_FAIL))"))
      << ::testing::PrintToString(lines);
  fail(Standin::PlatformOperation::SetMute, false);
}

// A level that waited for the stored levels and then cannot be set.
TEST_F(HardMuteTest, ALevelThatCannotBeGivenBackOnceKnownNamesTheCallAndItsError) {
  host.AnswerGlobalSettings(false);
  SimAudio::System().SetMuted(kMicA, true);
  SimAudio::System().SetVolume(kMicA, 0.0f);
  Place(kUnmute, "unmuter", {{"deviceID", kMicA}, {"hardMute", true}});
  Press("unmuter");
  Sent("unmuter");
  ASSERT_FALSE(Muted(kMicA));
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetChannelVolumeLevelScalar,
                                         E_FAIL);
  host.SendEvent({{"event", "didReceiveGlobalSettings"},
                  {"payload", {{"settings", {{"hardMuteLevels", {{kMicA, 0.6}}}}}}}});
  EXPECT_EQ(
      LogLines(Sent("unmuter")),
      (std::vector<std::string>{
          "HardMute.cpp: Device '" + kMicA +
          "' did not get back the level that a hard mute took "
          "(IAudioEndpointVolume::SetChannelVolumeLevelScalar returned 0x80004005 (E_FAIL))"}));
}

}  // namespace
