// Keys whose target is a group of endpoints (a chosen set, every microphone),
// in-process under the fake host with the simulator driven directly: what the
// key shows, what a press does to each member, and members that change.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/targets/SpecialDeviceIds.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string kMicC = "{0.0.1.00000000}.{c}";
const std::string kSpeaker = "{0.0.0.00000000}.{speaker}";
const std::string kKey = "group-key";
const std::string& kMute = ActionUUIDs::kMute;
const std::string& kUnmute = ActionUUIDs::kUnmute;
const std::string& kToggle = ActionUUIDs::kToggle;

const auto& setState = PluginMessages::SetStateText;
const auto& showAlert = PluginMessages::ShowAlertText;
const auto& setImage = PluginMessages::SetImageText;

std::string GroupLog(const std::string& message) {
  return PluginMessages::LogText("EndpointGroup.cpp: " + message);
}
// The line beside the alert of a press on a group without an active member:
// no platform call failed.
std::string NoMemberFailure() {
  return PluginMessages::DeviceFailureText(kKey, "Device not available");
}
using Texts = std::vector<std::string>;

// Three microphones, A and C live and B muted, and a live speaker.
class GroupTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    PluginUnderHost::SetUp();
    AddMic(kMicC, false);
    SimAudio::System().AddEndpoint({kSpeaker, eRender, DEVICE_STATE_ACTIVE, "Speaker", {}, {}});
  }

  static void AddMic(const std::string& id, bool muted, DWORD state = DEVICE_STATE_ACTIVE) {
    SimAudio::System().AddEndpoint({id, eCapture, state, "Mic " + id, {}, {}, muted});
  }

  static void SetMuted(const std::vector<std::string>& ids, bool muted) {
    for (const auto& id : ids) {
      SimAudio::System().SetMuted(id, muted);
    }
  }

  static std::vector<bool> Flags(const std::vector<std::string>& ids) {
    std::vector<bool> flags;
    for (const auto& id : ids) {
      flags.push_back(SimAudio::System().Muted(id));
    }
    return flags;
  }

  // Everything the plug-in sent since the last look: once the events sent
  // so far have been handled, and once more after the simulator delivered
  // the notifications that handling caused.
  Texts SentSinceLastLook() {
    Texts texts = Settle(action, kKey);
    for (const std::string& text : Settle(action, kKey)) {
      texts.push_back(text);
    }
    return texts;
  }

  // Places the key; returns what it showed.
  Texts Place(const std::string& placedAction, const json& placedSettings) {
    action = placedAction;
    settings = placedSettings;
    Send("willAppear", placedAction, kKey, placedSettings);
    talk.ExpectCreatedOnFirstUse(placedAction, kKey);
    return SentSinceLastLook();
  }

  Texts Press() {
    Send("keyDown", action, kKey, settings);
    Send("keyUp", action, kKey, settings);
    return SentSinceLastLook();
  }

  std::string action;
  json settings;
};

// ---- A press on a chosen set of two, for every make-up and action ---------

enum class MakeUp { AllMuted, Mixed, AllLive, NoneActive };

struct PressCase {
  const char* name;
  MakeUp makeUp;
  const std::string& action;
  // Flags of the set's two members after the release.
  std::vector<bool> flagsAfter;
  // The key's state at appearance (none when no member is active) and what
  // it was sent for the press.
  std::vector<int> statesAtAppearance;
  std::vector<std::string> sentForPress;  // "state N" or "alert"
  std::vector<std::string> sounds;
};

void PrintTo(const PressCase& c, std::ostream* out) { *out << c.name; }

class GroupPressTest : public GroupTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(GroupPressTest, ActsOnEveryMemberAsOne) {
  const PressCase& c = GetParam();
  auto& system = SimAudio::System();
  system.SetMuted(kMicA, c.makeUp != MakeUp::AllLive);
  system.SetMuted(kMicB, c.makeUp == MakeUp::AllMuted);
  if (c.makeUp == MakeUp::NoneActive) {
    system.SetState(kMicA, DEVICE_STATE_DISABLED);
    system.SetState(kMicB, DEVICE_STATE_UNPLUGGED);
  }
  const std::vector<bool> flagsBefore = Flags({kMicA, kMicB});
  system.SetMuted(kMicC, false);

  Texts appeared;
  for (int state : c.statesAtAppearance) {
    appeared.push_back(setState(kKey, state));
  }
  if (c.makeUp == MakeUp::NoneActive) {
    appeared.push_back(setImage(kKey, UnavailableKeyImage()));
  }
  EXPECT_EQ(Place(c.action, {{"deviceIDs", {kMicA, kMicB}}, {"deviceID", kMicC}}), appeared);

  Texts pressed;
  for (const std::string& sent : c.sentForPress) {
    if (sent == "alert") {
      pressed.push_back(NoMemberFailure());
      pressed.push_back(showAlert(kKey));
    } else {
      pressed.push_back(setState(kKey, sent.back() - '0'));
    }
  }
  EXPECT_EQ(Press(), pressed);
  EXPECT_EQ(Flags({kMicA, kMicB}), c.makeUp == MakeUp::NoneActive ? flagsBefore : c.flagsAfter);
  EXPECT_FALSE(system.Muted(kMicC)) << "not a member: \"deviceID\" is not read beside a set";
  EXPECT_EQ(Sounds(), c.sounds);
}

const std::vector<bool> kBothMuted{true, true};
const std::vector<bool> kBothLive{false, false};
const std::vector<std::string> kMuteSound{"mute.wav"};
const std::vector<std::string> kUnmuteSound{"unmute.wav"};

// Mute and toggle keys show 0 for muted, unmute keys 1.
INSTANTIATE_TEST_SUITE_P(
    MakeUps, GroupPressTest,
    ::testing::Values(
        PressCase{"AllMuted_Mute", MakeUp::AllMuted, kMute, kBothMuted, {0, 0}, {}, {}},
        PressCase{"AllMuted_Unmute",
                  MakeUp::AllMuted,
                  kUnmute,
                  kBothLive,
                  {1, 1},
                  {"state 0"},
                  kUnmuteSound},
        PressCase{"AllMuted_Toggle",
                  MakeUp::AllMuted,
                  kToggle,
                  kBothLive,
                  {0, 0},
                  {"state 1"},
                  kUnmuteSound},
        PressCase{"Mixed_Mute", MakeUp::Mixed, kMute, kBothMuted, {1, 1}, {"state 0"}, kMuteSound},
        PressCase{"Mixed_Unmute", MakeUp::Mixed, kUnmute, kBothLive, {0, 0}, {}, kUnmuteSound},
        PressCase{
            "Mixed_Toggle", MakeUp::Mixed, kToggle, kBothMuted, {1, 1}, {"state 0"}, kMuteSound},
        PressCase{
            "AllLive_Mute", MakeUp::AllLive, kMute, kBothMuted, {1, 1}, {"state 0"}, kMuteSound},
        PressCase{"AllLive_Unmute", MakeUp::AllLive, kUnmute, kBothLive, {0, 0}, {}, {}},
        PressCase{"AllLive_Toggle",
                  MakeUp::AllLive,
                  kToggle,
                  kBothMuted,
                  {1, 1},
                  {"state 0"},
                  kMuteSound},
        PressCase{"NoneActive_Mute", MakeUp::NoneActive, kMute, {}, {}, {"alert"}, {}},
        PressCase{"NoneActive_Unmute", MakeUp::NoneActive, kUnmute, {}, {}, {"alert"}, {}},
        PressCase{"NoneActive_Toggle", MakeUp::NoneActive, kToggle, {}, {}, {"alert"}, {}}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return info.param.name; });

// ---- What the key shows without a press ----------------------------------

TEST_F(GroupTest, AllMicrophonesCountsEveryActiveCaptureEndpointAndNoSpeaker) {
  auto& system = SimAudio::System();
  SetMuted({kMicA, kMicC}, true);
  AddMic("{0.0.1.00000000}.{unplugged}", false, DEVICE_STATE_UNPLUGGED);
  // The live speaker and the live unplugged microphone do not count.
  EXPECT_EQ(Place(kToggle, {{"deviceID", SpecialDeviceIds::AllInputs}}),
            (Texts{setState(kKey, 0), setState(kKey, 0)}));

  EXPECT_EQ(Press(), Texts{setState(kKey, 1)});
  EXPECT_EQ(Flags({kMicA, kMicB, kMicC}), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(system.Muted(kSpeaker));
  EXPECT_EQ(Press(), Texts{setState(kKey, 0)});
  EXPECT_EQ(Flags({kMicA, kMicB, kMicC}), (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(system.Muted(kSpeaker));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

TEST_F(GroupTest, AnotherProgramsChangeOfOneMemberReachesTheKeyAtOnce) {
  auto& system = SimAudio::System();
  SetMuted({kMicA, kMicC}, true);
  EXPECT_EQ(Place(kMute, {{"deviceID", SpecialDeviceIds::AllInputs}}),
            (Texts{setState(kKey, 0), setState(kKey, 0)}));

  system.SetMuted(kMicB, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  // Still one member live: nothing new to show.
  system.SetMuted(kMicA, false);
  system.SetVolume(kMicC, 0.5f);
  system.SetMuted(kMicA, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  system.SetMuted(kMicB, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
}

TEST_F(GroupTest, ASetMemberThatFollowsADefaultMovesWithIt) {
  auto& system = SimAudio::System();
  system.SetMuted(kMicB, true);
  system.SetMuted(kMicC, true);
  // The set: Mic B and the default microphone, Mic A (live) for now.
  EXPECT_EQ(Place(kMute, {{"deviceIDs", {kMicB, SpecialDeviceIds::DefaultInput}}}),
            (Texts{setState(kKey, 1), setState(kKey, 1)}));
  system.SetDefault(eCapture, eConsole, kMicC);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
  // Mic A has left the group: its changes no longer count.
  system.SetMuted(kMicA, true);
  system.SetMuted(kMicA, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
}

TEST_F(GroupTest, ChangingTheTargetLeavesTheOldOne) {
  auto& system = SimAudio::System();
  system.SetMuted(kMicA, true);
  system.SetMuted(kMicB, false);
  EXPECT_EQ(Place(kMute, {{"deviceIDs", {kMicA, kMicB}}}),
            (Texts{setState(kKey, 1), setState(kKey, 1)}));
  // From the set to one endpoint, and back to a set.
  Send("didReceiveSettings", kMute, kKey, {{"deviceID", kMicA}});
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
  system.SetMuted(kMicB, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  Send("didReceiveSettings", kMute, kKey, {{"deviceIDs", {kMicB, kMicC}}});
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  system.SetMuted(kMicA, false);
  system.SetMuted(kMicC, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
}

TEST_F(GroupTest, PressModesActOnTheGroupAsOne) {
  SetMuted({kMicA, kMicB}, true);
  const json pushToTalk = {{"deviceIDs", {kMicA, kMicB}}, {"pressMode", "pushToTalk"}};
  EXPECT_EQ(Place(kToggle, pushToTalk), (Texts{setState(kKey, 0), setState(kKey, 0)}));
  Send("keyDown", kToggle, kKey, pushToTalk);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  EXPECT_EQ(Flags({kMicA, kMicB}), (std::vector<bool>{false, false}));
  Send("keyUp", kToggle, kKey, pushToTalk);
  EXPECT_EQ(Elapse(kToggle, kKey, ToggleMuteAction::kReleaseDelay), Texts{});
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
  EXPECT_EQ(Flags({kMicA, kMicB}), (std::vector<bool>{true, true}));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));

  // Push to mute on a mixed group: the press mutes the live member, the
  // release unmutes what the press muted.
  SimAudio::System().SetMuted(kMicA, false);
  Standin::ClearRequestedSounds();
  const json pushToMute = {{"deviceIDs", {kMicA, kMicB}}, {"pressMode", "pushToMute"}};
  Send("didReceiveSettings", kToggle, kKey, pushToMute);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  Send("keyDown", kToggle, kKey, pushToMute);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
  Send("keyUp", kToggle, kKey, pushToMute);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  EXPECT_EQ(Flags({kMicA, kMicB}), (std::vector<bool>{false, true}));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"mute.wav", "unmute.wav"}));
}

TEST_F(GroupTest, AKeyThatReappearsBindsItsGroupAgain) {
  const json settings = {{"deviceIDs", {kMicA, kMicB}}};
  EXPECT_EQ(Place(kMute, settings), (Texts{setState(kKey, 1), setState(kKey, 1)}));
  Send("willDisappear", kMute, kKey, settings);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  // Out of sight the key hears nothing.
  SimAudio::System().SetMuted(kMicA, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  Send("willAppear", kMute, kKey, settings);
  EXPECT_EQ(SentSinceLastLook(), (Texts{setState(kKey, 0), setState(kKey, 0)}));
  SimAudio::System().SetMuted(kMicB, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
}

// ---- Members that come and go -------------------------------------------

TEST_F(GroupTest, AMicrophoneArrivingWhileTheGroupShowsMutedIsMutedSilently) {
  SetMuted({kMicA, kMicC}, true);
  EXPECT_EQ(Place(kMute, {{"deviceID", SpecialDeviceIds::AllInputs}}),
            (Texts{setState(kKey, 0), setState(kKey, 0)}));
  const std::string plugged = "{0.0.1.00000000}.{plugged}";
  AddMic(plugged, false);
  EXPECT_EQ(SentSinceLastLook(),
            Texts{GroupLog("Action group-key: the newly connected device '" + plugged +
                           "' was muted, as all of the action's devices are")});
  EXPECT_TRUE(SimAudio::System().Muted(plugged));
  EXPECT_TRUE(Sounds().empty());
  // It is a member now: another program's unmute reaches the key.
  SimAudio::System().SetMuted(plugged, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
}

TEST_F(GroupTest, AMicrophoneArrivingWhileTheGroupShowsLiveIsLeftAlone) {
  EXPECT_EQ(Place(kMute, {{"deviceID", SpecialDeviceIds::AllInputs}}),
            (Texts{setState(kKey, 1), setState(kKey, 1)}));
  const std::string plugged = "{0.0.1.00000000}.{plugged}";
  AddMic(plugged, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  EXPECT_FALSE(SimAudio::System().Muted(plugged));
  // The group counts it: muting the others leaves the key live.
  SetMuted({kMicA, kMicC}, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  SimAudio::System().SetMuted(plugged, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
}

// A microphone that arrives while the key shows muted and refuses its mute
// (a transient failure, a stalled server) is still a member: the key shows
// it live at once, says so, hears its changes and mutes it at a retry.
TEST_F(GroupTest, AnArrivalWhoseMuteFailsStaysAMemberAndIsMutedAtARetry) {
  SetMuted({kMicA, kMicC}, true);
  EXPECT_EQ(Place(kMute, {{"deviceID", SpecialDeviceIds::AllInputs}}),
            (Texts{setState(kKey, 0), setState(kKey, 0)}));
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, E_FAIL);
  const std::string plugged = "{0.0.1.00000000}.{plugged}";
  AddMic(plugged, false);
  EXPECT_EQ(SentSinceLastLook(),
            (Texts{GroupLog("Action group-key: muting the newly connected device '" + plugged +
                            "' failed, tried again every second: IAudioEndpointVolume::SetMute "
                            "returned 0x80004005 (E_FAIL)"),
                   showAlert(kKey), setState(kKey, 1)}));
  // Still failing at the first retry: no second line, no second alert.
  EXPECT_EQ(Elapse(kMute, kKey, ToggleMuteAction::kRetryInterval), Texts{});
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  EXPECT_FALSE(SimAudio::System().Muted(plugged));
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, S_OK);
  EXPECT_EQ(Elapse(kMute, kKey, ToggleMuteAction::kRetryInterval), Texts{});
  EXPECT_EQ(SentSinceLastLook(), (Texts{GroupLog("Action group-key: the newly connected device '" +
                                                 plugged + "' was muted at a retry"),
                                        setState(kKey, 0)}));
  EXPECT_TRUE(SimAudio::System().Muted(plugged));
  EXPECT_TRUE(Sounds().empty());
  // A member: another program's unmute reaches the key.
  SimAudio::System().SetMuted(plugged, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
}

// A press decides: a mute still due is not made after the user unmuted.
TEST_F(GroupTest, APressCancelsTheMuteStillDueOfAnArrival) {
  SetMuted({kMicA, kMicC}, true);
  Place(kToggle, {{"deviceID", SpecialDeviceIds::AllInputs}});
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, E_FAIL);
  const std::string plugged = "{0.0.1.00000000}.{plugged}";
  AddMic(plugged, false);
  SentSinceLastLook();
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, S_OK);
  // The key shows live, so the press mutes every member...
  EXPECT_EQ(Press(), Texts{setState(kKey, 0)});
  // ...and one more unmutes them all; the retry then changes nothing.
  EXPECT_EQ(Press(), Texts{setState(kKey, 1)});
  EXPECT_EQ(Elapse(kToggle, kKey, ToggleMuteAction::kRetryInterval), Texts{});
  EXPECT_EQ(SentSinceLastLook(), Texts{});
  EXPECT_EQ(Flags({kMicA, kMicB, kMicC, plugged}), (std::vector<bool>{false, false, false, false}));
}

// A push-to-talk press while an arrival's mute is still due decides: the
// retry does not mute it under the hold, and the release gives every member
// the state it had before the press (the arrival was live then).
TEST_F(GroupTest, AHoldTakesAnArrivalWhoseMuteIsStillDue) {
  SetMuted({kMicA, kMicB, kMicC}, true);
  const json settings = {{"deviceID", SpecialDeviceIds::AllInputs}, {"pressMode", "pushToTalk"}};
  Place(kToggle, settings);
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, E_FAIL);
  const std::string plugged = "{0.0.1.00000000}.{plugged}";
  AddMic(plugged, false);
  SentSinceLastLook();
  SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, S_OK);
  Send("keyDown", kToggle, kKey, settings);
  Elapse(kToggle, kKey, ToggleMuteAction::kRetryInterval);
  SentSinceLastLook();
  EXPECT_EQ(Flags({kMicA, kMicB, kMicC, plugged}), (std::vector<bool>{false, false, false, false}));
  Send("keyUp", kToggle, kKey, settings);
  Elapse(kToggle, kKey, ToggleMuteAction::kReleaseDelay);
  SentSinceLastLook();
  EXPECT_EQ(Flags({kMicA, kMicB, kMicC, plugged}), (std::vector<bool>{true, true, true, false}));
}

// A microphone plugged in during a group's hold joins it, and its end gives
// it the state the group had before the press, as for the app key's streams.
TEST_F(GroupTest, AnArrivalDuringAGroupHoldIsGivenBackWithTheOthers) {
  struct Case {
    const char* mode;
    bool mutedBefore;  // every member, before the press
    bool arrivesMuted;
  };
  for (const Case& c : {Case{"pushToTalk", true, false}, Case{"pushToTalk", true, true},
                        Case{"pushToMute", false, false}}) {
    SCOPED_TRACE(c.mode);
    const std::string key = std::string("hold-") + c.mode + (c.arrivesMuted ? "-m" : "");
    SetMuted({kMicA, kMicB, kMicC}, c.mutedBefore);
    const json settings = {{"deviceID", SpecialDeviceIds::AllInputs}, {"pressMode", c.mode}};
    Send("willAppear", kToggle, key, settings);
    talk.ExpectCreatedOnFirstUse(kToggle, key);
    Settle(kToggle, key);
    Send("keyDown", kToggle, key, settings);
    Settle(kToggle, key);
    const std::string plugged = "{0.0.1.00000000}.{plugged-" + key + "}";
    AddMic(plugged, c.arrivesMuted);
    Settle(kToggle, key);
    // It takes the state that the user holds.
    EXPECT_EQ(SimAudio::System().Muted(plugged), !c.mutedBefore);
    Send("keyUp", kToggle, key, settings);
    Elapse(kToggle, key, ToggleMuteAction::kReleaseDelay);
    Settle(kToggle, key);
    EXPECT_EQ(Flags({kMicA, kMicB, kMicC, plugged}), std::vector<bool>(4, c.mutedBefore));
    Send("willDisappear", kToggle, key, settings);
    SimAudio::System().RemoveEndpoint(plugged);
    Settle(kToggle, key);
  }
}

TEST_F(GroupTest, AChosenMemberPluggedInOrEnabledLaterJoinsAndALeavingOneNoLongerCounts) {
  const std::string headset = "{0.0.1.00000000}.{headset}";
  AddMic(headset, false, DEVICE_STATE_UNPLUGGED);
  SimAudio::System().SetMuted(kMicA, true);
  // The set's active member, Mic A, is muted.
  EXPECT_EQ(Place(kToggle, {{"deviceIDs", {kMicA, headset}}}),
            (Texts{setState(kKey, 0), setState(kKey, 0)}));
  SimAudio::System().SetState(headset, DEVICE_STATE_ACTIVE);
  EXPECT_EQ(SentSinceLastLook(),
            Texts{GroupLog("Action group-key: the newly connected device '" + headset +
                           "' was muted, as all of the action's devices are")});
  EXPECT_TRUE(SimAudio::System().Muted(headset));

  // Unplugged again while live: it no longer counts, the key shows Mic A.
  SimAudio::System().SetMuted(headset, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  SimAudio::System().SetState(headset, DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
  // And a press leaves the unplugged member as it is.
  EXPECT_EQ(Press(), Texts{setState(kKey, 1)});
  EXPECT_FALSE(SimAudio::System().Muted(kMicA));
  SimAudio::System().RemoveEndpoint(kMicA);
  EXPECT_EQ(SentSinceLastLook(), Texts{setImage(kKey, UnavailableKeyImage())});
  EXPECT_EQ(Press(), (Texts{NoMemberFailure(), showAlert(kKey)}));
  // A member back: the key's own face, then the group's state.
  SimAudio::System().SetState(headset, DEVICE_STATE_ACTIVE);
  EXPECT_EQ(SentSinceLastLook(), (Texts{setImage(kKey, ""), setState(kKey, 1)}));
}

TEST_F(GroupTest, WakeBindsTheMembersAfresh) {
  const json settings = {{"deviceIDs", {kMicA, kMicB}}};
  EXPECT_EQ(Place(kMute, settings), (Texts{setState(kKey, 1), setState(kKey, 1)}));
  // A driver reload across sleep: the members' interfaces die unannounced.
  SimAudio::System().InvalidateInterfaces(kMicA);
  SimAudio::System().InvalidateInterfaces(kMicB);
  host.SendText(R"({"event":"systemDidWakeUp"})");
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
  // The fresh subscriptions hear another program's changes again.
  SetMuted({kMicA, kMicB}, true);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
}

TEST_F(GroupTest, AGroupChosenOutOfSightIsBoundAfreshAfterAWakeWhenTheKeyReappears) {
  const json single = {{"deviceID", kMicA}};
  const json settings = {{"deviceIDs", {kMicA, kMicB}}};
  Place(kMute, single);
  Send("willDisappear", kMute, kKey, single);
  // The page changes the target while the key is out of sight; then a
  // driver reload across sleep kills the interfaces unannounced.
  Send("didReceiveSettings", kMute, kKey, settings);
  SimAudio::System().InvalidateInterfaces(kMicA);
  SimAudio::System().InvalidateInterfaces(kMicB);
  host.SendText(R"({"event":"systemDidWakeUp"})");
  SentSinceLastLook();
  Send("willAppear", kMute, kKey, settings);
  EXPECT_EQ(SentSinceLastLook(), (Texts{setState(kKey, 1), setState(kKey, 1)}));
  // The key hears its members: a press's change and another program's.
  Send("keyUp", kMute, kKey, settings);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 0)});
  SimAudio::System().SetMuted(kMicB, false);
  EXPECT_EQ(SentSinceLastLook(), Texts{setState(kKey, 1)});
}

TEST_F(GroupTest, AMemberThatRefusesIsSkippedAndTheKeyAlertsOnce) {
  const json settings = {{"deviceID", SpecialDeviceIds::AllInputs}};
  EXPECT_EQ(Place(kToggle, settings), (Texts{setState(kKey, 1), setState(kKey, 1)}));
  // Mic C's driver went away without a word: its volume control is dead
  // and a new one cannot be had.
  SimAudio::System().SetEndpointVolumeOffered(kMicC, false);
  SimAudio::System().InvalidateInterfaces(kMicC);
  // Mic C may still be live, so the key keeps showing live.
  EXPECT_EQ(Press(),
            (Texts{GroupLog("Action group-key: device '" + kMicC + "' was left as it is (" +
                            PluginMessages::kNoVolumeControl + ")"),
                   showAlert(kKey)}));
  EXPECT_EQ(Flags({kMicA, kMicB, kMicC}), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(Sounds(), std::vector<std::string>{"mute.wav"});
}

// A member read as already so is asked all the same: a read that has not yet
// heard of another program's change must not swallow the press.
TEST_F(GroupTest, AMuteOnAMixedGroupAsksEveryMemberAndSoundsOnce) {
  SetMuted({kMicB}, true);
  Place(kMute, {{"deviceIDs", {kMicA, kMicB}}});
  const int askedA = SimAudio::System().SetMuteCalls(kMicA);
  const int askedB = SimAudio::System().SetMuteCalls(kMicB);
  EXPECT_EQ(Press(), (Texts{setState(kKey, 0)}));
  EXPECT_EQ(SimAudio::System().SetMuteCalls(kMicA), askedA + 1);
  EXPECT_EQ(SimAudio::System().SetMuteCalls(kMicB), askedB + 1);
  EXPECT_EQ(Flags({kMicA, kMicB}), (std::vector<bool>{true, true}));
  EXPECT_EQ(Sounds(), std::vector<std::string>{"mute.wav"});
}

}  // namespace
