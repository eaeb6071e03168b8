// A hold owns what its press changed: every way a hold can end gives back
// exactly the endpoints it changed, also when the key's target changed
// meanwhile, when holds of several keys overlap, and when the endpoint fails.
// In-process under the fake host, on the simulator, with a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "runtime/InjectedFailures.h"

namespace {

using json = nlohmann::json;

// The fixture's own microphones, spelled out for the case tables.
const std::string kA = "{0.0.1.00000000}.{a}";
const std::string kB = "{0.0.1.00000000}.{b}";
const std::string kMicC = "{0.0.1.00000000}.{c}";
const std::string& kToggle = ActionUUIDs::kToggle;
const auto& showAlert = PluginMessages::ShowAlertText;

// Mic A, B and C, every one muted to begin with; keys are toggles.
class HoldTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    PluginUnderHost::SetUp();
    SimAudio::System().AddEndpoint({kMicC, eCapture, DEVICE_STATE_ACTIVE, "Mic C", {}, {}, true});
    SimAudio::System().SetMuted(kMicA, true);
    SimAudio::System().Flush();
  }

  void Place(const std::string& key, const json& keySettings) {
    settings[key] = keySettings;
    Send("willAppear", kToggle, key, keySettings);
    talk.ExpectCreatedOnFirstUse(kToggle, key);
    Settle(kToggle, key);
  }
  void Event(const std::string& event, const std::string& key) {
    Send(event, kToggle, key, settings[key]);
  }
  void ChangeSettings(const std::string& key, const json& keySettings) {
    settings[key] = keySettings;
    Send("didReceiveSettings", kToggle, key, keySettings);
  }
  // Every delay and retry that is due has run.
  void LetDelaysPass(const std::string& key) {
    Elapse(kToggle, key, ToggleMuteAction::kLongPress);
    Elapse(kToggle, key, ToggleMuteAction::kRetryInterval);
    Settle(kToggle, key);
  }
  std::vector<bool> Flags(const std::string& key) {
    Settle(kToggle, key);
    std::vector<bool> flags;
    for (const std::string& id : {kMicA, kMicB, kMicC}) {
      flags.push_back(SimAudio::System().Muted(id));
    }
    return flags;
  }

  std::map<std::string, json> settings;
};

const std::vector<bool> kAllMuted{true, true, true};

// ---- The key's target changes during a hold -------------------------------

struct TargetChangeCase {
  const char* name;
  const char* mode;
  json target;     // what the hold starts on
  json newTarget;  // what the settings switch the key to during the hold
  bool longPress;
};

class TargetChangeTest : public HoldTest, public ::testing::WithParamInterface<TargetChangeCase> {};

TEST_P(TargetChangeTest, HoldGivesBackWhatItChangedBeforeTheKeyBindsElsewhere) {
  const TargetChangeCase& c = GetParam();
  json settings = c.target;
  settings["pressMode"] = c.mode;
  Place("k1", settings);
  Event("keyDown", "k1");
  EXPECT_FALSE(Flags("k1")[0]) << "the hold made Mic A live";
  if (c.longPress) {
    Elapse(kToggle, "k1", ToggleMuteAction::kLongPress);
  }
  json changed = c.newTarget;
  changed["pressMode"] = c.mode;
  ChangeSettings("k1", changed);
  EXPECT_EQ(Flags("k1"), kAllMuted) << "ended by the settings change";
  Event("keyUp", "k1");
  LetDelaysPass("k1");
  EXPECT_EQ(Flags("k1"), kAllMuted) << "the key-up after it changes nothing";
  EXPECT_EQ(clock.PendingTasks(), 0u) << "nothing is retried for ever";
}

INSTANTIATE_TEST_SUITE_P(
    Holds, TargetChangeTest,
    ::testing::Values(TargetChangeCase{"PushToTalkSetToOne",
                                       "pushToTalk",
                                       {{"deviceIDs", {kA, kB}}},
                                       {{"deviceID", kMicC}},
                                       false},
                      TargetChangeCase{"HoldToTalkSetToOne",
                                       "holdToTalk",
                                       {{"deviceIDs", {kA, kB}}},
                                       {{"deviceID", kMicC}},
                                       true},
                      TargetChangeCase{"PushToTalkSetToSmallerSet",
                                       "pushToTalk",
                                       {{"deviceIDs", {kA, kB}}},
                                       {{"deviceIDs", {kB}}},
                                       false},
                      TargetChangeCase{"PushToTalkEveryMicrophoneToOne",
                                       "pushToTalk",
                                       {{"deviceID", SpecialDeviceIds::AllInputs}},
                                       {{"deviceID", kB}},
                                       false},
                      TargetChangeCase{"PushToTalkOneToSet",
                                       "pushToTalk",
                                       {{"deviceID", kA}},
                                       {{"deviceIDs", {kMicC, kB}}},
                                       true}),
    [](const ::testing::TestParamInfo<TargetChangeCase>& info) { return info.param.name; });

// ---- Every safety net ends a group's hold ---------------------------------

enum class Net { Disappear, Wake, LinkClose };

struct NetCase {
  const char* name;
  const char* mode;
  Net net;
};

class GroupSafetyNetTest : public HoldTest, public ::testing::WithParamInterface<NetCase> {};

TEST_P(GroupSafetyNetTest, GivesBackEveryMemberAndTheLateKeyUpChangesNothing) {
  const NetCase& c = GetParam();
  Place("k1", {{"deviceID", SpecialDeviceIds::AllInputs}, {"pressMode", c.mode}});
  Event("keyDown", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kLongPress);
  EXPECT_EQ(Flags("k1"), (std::vector<bool>{false, false, false}));
  switch (c.net) {
    case Net::Disappear:
      Event("willDisappear", "k1");
      break;
    case Net::Wake:
      host.SendText(R"({"event":"systemDidWakeUp"})");
      break;
    case Net::LinkClose:
      CloseLink();
      EXPECT_EQ((std::vector<bool>{SimAudio::System().Muted(kMicA), SimAudio::System().Muted(kMicB),
                                   SimAudio::System().Muted(kMicC)}),
                kAllMuted);
      return;
  }
  EXPECT_EQ(Flags("k1"), kAllMuted);
  Event("keyUp", "k1");
  LetDelaysPass("k1");
  EXPECT_EQ(Flags("k1"), kAllMuted) << "the key-up of the ended press";
}

INSTANTIATE_TEST_SUITE_P(
    Nets, GroupSafetyNetTest,
    ::testing::Values(NetCase{"HoldToTalkDisappears", "holdToTalk", Net::Disappear},
                      NetCase{"HoldToTalkWakes", "holdToTalk", Net::Wake},
                      NetCase{"HoldToTalkLinkCloses", "holdToTalk", Net::LinkClose},
                      NetCase{"PushToTalkDisappears", "pushToTalk", Net::Disappear},
                      NetCase{"PushToTalkWakes", "pushToTalk", Net::Wake},
                      NetCase{"PushToTalkLinkCloses", "pushToTalk", Net::LinkClose}),
    [](const ::testing::TestParamInfo<NetCase>& info) { return info.param.name; });

// ---- Holds of two keys overlap on one endpoint ----------------------------

struct OverlapCase {
  const char* name;
  const char* talkMode;
  bool talkEndsByDisappearing;
  bool talkEndsFirst;
};

class OverlapTest : public HoldTest, public ::testing::WithParamInterface<OverlapCase> {};

// A talk key holds Mic A live; a push-to-mute key pressed meanwhile mutes it.
// Whichever ends first, Mic A is muted once both have ended, as it was
// before the first began; while the talk key is still held, it is live.
TEST_P(OverlapTest, EndpointGetsBackItsStateFromBeforeTheFirstHold) {
  const OverlapCase& c = GetParam();
  Place("talk", {{"deviceID", kMicA}, {"pressMode", c.talkMode}});
  Place("cough", {{"deviceID", kMicA}, {"pressMode", "pushToMute"}});
  Event("keyDown", "talk");
  Elapse(kToggle, "talk", ToggleMuteAction::kLongPress);
  Event("keyDown", "cough");
  EXPECT_TRUE(Flags("cough")[0]) << "the cough key muted it";
  const auto endTalk = [&] {
    Event(c.talkEndsByDisappearing ? "willDisappear" : "keyUp", "talk");
    LetDelaysPass("cough");
  };
  if (c.talkEndsFirst) {
    endTalk();
    EXPECT_TRUE(Flags("cough")[0]) << "the cough key still holds it muted";
    Event("keyUp", "cough");
  } else {
    Event("keyUp", "cough");
    EXPECT_FALSE(Flags("cough")[0]) << "the talk key still holds it live";
    endTalk();
  }
  LetDelaysPass("cough");
  EXPECT_EQ(Flags("cough"), kAllMuted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OverlapTest,
    ::testing::Values(OverlapCase{"HoldToTalkReleasedFirst", "holdToTalk", false, true},
                      OverlapCase{"HoldToTalkDisappearsFirst", "holdToTalk", true, true},
                      OverlapCase{"PushToTalkReleasedFirst", "pushToTalk", false, true},
                      OverlapCase{"PushToTalkDisappearsFirst", "pushToTalk", true, true},
                      OverlapCase{"HoldToTalkReleasedLast", "holdToTalk", false, false},
                      OverlapCase{"PushToTalkReleasedLast", "pushToTalk", false, false}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

TEST_F(HoldTest, ChangeFromOutsideDuringOverlappingHoldsStands) {
  Place("talk1", {{"deviceID", kMicA}, {"pressMode", "pushToTalk"}});
  Place("talk2", {{"deviceID", kMicA}, {"pressMode", "pushToTalk"}});
  Event("keyDown", "talk1");
  Event("keyDown", "talk2");
  Event("keyUp", "talk1");
  LetDelaysPass("talk1");
  EXPECT_FALSE(Flags("talk1")[0]) << "the second key still holds it live";
  SimAudio::System().SetMuted(kMicA, true);   // another program mutes,
  SimAudio::System().SetMuted(kMicA, false);  // and unmutes: the state it chose
  Event("keyUp", "talk2");
  LetDelaysPass("talk2");
  EXPECT_TRUE(Flags("talk2")[0]) << "the holds' own state is given back";

  Event("keyDown", "talk1");
  SimAudio::System().SetMuted(kMicB, true);
  SimAudio::System().SetMuted(kMicA, true);  // muted from outside during the hold
  Event("keyDown", "talk2");                 // a new hold unmutes it again
  Event("keyUp", "talk1");
  Event("keyUp", "talk2");
  LetDelaysPass("talk2");
  EXPECT_TRUE(Flags("talk2")[0]) << "the newer hold's own change is given back";
}

// ---- A hold-to-talk key-up after the hold ended ---------------------------

TEST_F(HoldTest, KeyUpAfterWakeEndedTheHoldChangesNothing) {
  Place("k1", {{"deviceID", kMicA}, {"pressMode", "holdToTalk"}});
  Place("k2", {{"deviceID", kMicA}, {"pressMode", "holdToTalk"}});
  Event("keyDown", "k1");
  Event("keyDown", "k2");
  Elapse(kToggle, "k1", ToggleMuteAction::kLongPress);
  host.SendText(R"({"event":"systemDidWakeUp"})");
  EXPECT_TRUE(Flags("k1")[0]);
  Event("keyUp", "k1");
  Event("keyUp", "k2");
  LetDelaysPass("k1");
  EXPECT_EQ(Flags("k1"), kAllMuted);
  // The next press works as ever.
  Event("keyDown", "k1");
  EXPECT_FALSE(Flags("k1")[0]);
}

// Found by the invariant fuzzer: a hold ended by a change of target, then the
// key-down of the same press repeated, then its key-up. The key is still
// down, so neither is a new press.
TEST_F(HoldTest, RepeatedKeyDownAfterTheTargetChangedIsNoNewPress) {
  Place("k1", {{"deviceIDs", {kA, kB}}, {"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  EXPECT_EQ(Flags("k1"), (std::vector<bool>{false, false, true}));
  ChangeSettings("k1", {{"deviceID", kB}, {"pressMode", "toggle"}});
  Event("keyDown", "k1");
  Event("keyUp", "k1");
  LetDelaysPass("k1");
  EXPECT_EQ(Flags("k1"), kAllMuted);
}

// ---- A release that fails is retried in every hold mode --------------------

class FailingReleaseTest : public HoldTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailingReleaseTest, IsRetriedUntilTheEndpointTakesIt) {
  Place("k1", {{"deviceID", kMicA}, {"pressMode", GetParam()}});
  Event("keyDown", "k1");
  Elapse(kToggle, "k1", ToggleMuteAction::kLongPress);
  EXPECT_FALSE(Flags("k1")[0]);
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::GetMute, E_FAIL);
  Event("keyUp", "k1");
  std::vector<std::string> sent = Elapse(kToggle, "k1", ToggleMuteAction::kReleaseDelay);
  for (int retry = 0; retry < 3; ++retry) {
    for (const std::string& text : Elapse(kToggle, "k1", ToggleMuteAction::kRetryInterval)) {
      sent.push_back(text);
    }
  }
  EXPECT_FALSE(Flags("k1")[0]);
  EXPECT_GE(std::count(sent.begin(), sent.end(), showAlert("k1")), 1);
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::GetMute, S_OK);
  Elapse(kToggle, "k1", ToggleMuteAction::kRetryInterval);
  EXPECT_TRUE(Flags("k1")[0]) << "muted once the endpoint works again";
  EXPECT_EQ(clock.PendingTasks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FailingReleaseTest, ::testing::Values("holdToTalk", "pushToTalk"));

}  // namespace
