// The toggle key's press modes, multi-actions and the end of every hold,
// observed on the simulated endpoint itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string& kToggle = ActionUUIDs::kToggle;
const auto& showAlert = PluginMessages::ShowAlertText;

// Exactly the long-press limit, not a margin above it: the hold-to-talk rows with a long press
// pass only if a press that lasts precisely this long already counts as long.
constexpr auto kLongHold = ToggleMuteAction::kLongPress;
constexpr auto kPastReleaseDelay = ToggleMuteAction::kReleaseDelay;

// Fixture for one key on one microphone. The settings are kept so that each later event carries
// the same ones the key appeared with.
class PressTest : public PluginUnderHost {
 protected:
  // A toggle key "k1" on Mic A, which starts muted or not.
  void PlaceToggle(const json& toggleSettings, bool startMuted) {
    // The endpoint gets its state before the key appears, so the state the key is expected to show
    // at first is already settled.
    SimAudio::System().SetMuted(kMicA, startMuted);
    SimAudio::System().Flush();
    settings = toggleSettings;
    // Set after the copy, so Mic A is the target whatever the caller passed in.
    settings["deviceID"] = kMicA;
    // State 0 stands for muted and 1 for live, the same numbering that userDesiredState uses in
    // the multi-action cases.
    talk.Appear(kToggle, "k1", settings, startMuted ? 0 : 1);
  }
  void Press(const std::string& event) { Send(event, kToggle, "k1", settings); }
  // Settles the key before reading, so an event just sent has taken effect. The answer comes from
  // the endpoint, not from what the key shows.
  bool Muted() {
    Settle(kToggle, "k1");
    return SimAudio::System().Muted(kMicA);
  }

  json settings;
};

// One row of the table. For example, hold-to-talk from muted is live after key-down; a tap leaves
// it live, while a long press gives back muted.
struct PressModeCase {
  std::string mode;
  bool startMuted;
  bool longPress;
  bool mutedAfterKeyDown;
  bool mutedAfterRelease;
};

class PressModeTest : public PressTest, public ::testing::WithParamInterface<PressModeCase> {};

// The two checks tell the modes apart: toggle acts only on release, hold-to-talk flips on key-down
// and keeps the flip after a tap, and the push modes force one state and then return to the
// starting one.
TEST_P(PressModeTest, KeyDownAndReleaseLeaveTheEndpoint) {
  const PressModeCase& c = GetParam();
  PlaceToggle({{"pressMode", c.mode}}, c.startMuted);
  Press("keyDown");
  EXPECT_EQ(Muted(), c.mutedAfterKeyDown) << "after key-down";
  if (c.longPress) {
    Elapse(kToggle, "k1", kLongHold);
  }
  Press("keyUp");
  // A push-to-talk release takes effect only after this delay. The other modes go through the same
  // wait, so a late change there would show as well.
  Elapse(kToggle, "k1", kPastReleaseDelay);
  EXPECT_EQ(Muted(), c.mutedAfterRelease) << "after release";
}

// mode, starts muted, long press -> muted after key-down, muted after release
INSTANTIATE_TEST_SUITE_P(Modes, PressModeTest,
                         ::testing::Values(PressModeCase{"toggle", true, false, true, false},
                                           PressModeCase{"toggle", false, false, false, true},
                                           PressModeCase{"toggle", true, true, true, false},
                                           PressModeCase{"toggle", false, true, false, true},
                                           PressModeCase{"holdToTalk", true, false, false, false},
                                           PressModeCase{"holdToTalk", false, false, true, true},
                                           PressModeCase{"holdToTalk", true, true, false, true},
                                           PressModeCase{"holdToTalk", false, true, true, false},
                                           PressModeCase{"pushToTalk", true, false, false, true},
                                           PressModeCase{"pushToTalk", false, false, false, false},
                                           PressModeCase{"pushToTalk", true, true, false, true},
                                           PressModeCase{"pushToTalk", false, true, false, false},
                                           PressModeCase{"pushToMute", true, false, true, true},
                                           PressModeCase{"pushToMute", false, false, true, false},
                                           PressModeCase{"pushToMute", true, true, true, true},
                                           PressModeCase{"pushToMute", false, true, true, false}),
                         [](const ::testing::TestParamInfo<PressModeCase>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores; the last row becomes pushToMute_FromLive_Long.
                           const PressModeCase& c = info.param;
                           return c.mode + (c.startMuted ? "_FromMuted" : "_FromLive") +
                                  (c.longPress ? "_Long" : "_Tap");
                         });

// No time passes before the key goes, so a key-up here would count as a tap and leave the
// microphone live. Disappearing must give back the muted state however short the hold was.
TEST_F(PressTest, HoldEndsWhenTheKeyDisappears) {
  PlaceToggle({{"pressMode", "holdToTalk"}}, true);
  Press("keyDown");
  EXPECT_FALSE(Muted());
  Send("willDisappear", kToggle, "k1", settings);
  EXPECT_TRUE(Muted());
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

TEST_F(PressTest, ReleaseDelayIsCompletedWhenTheKeyDisappears) {
  PlaceToggle({{"pressMode", "pushToTalk"}}, true);
  Press("keyDown");
  Press("keyUp");
  // The delay has not elapsed, so only the disappearance can bring about the mute.
  Send("willDisappear", kToggle, "k1", settings);
  EXPECT_TRUE(Muted());
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

TEST_F(PressTest, HoldEndsWhenTheSystemWakes) {
  PlaceToggle({{"pressMode", "holdToTalk"}}, true);
  Press("keyDown");
  EXPECT_FALSE(Muted());
  // This event names no key, so the hold has to end without any message addressed to k1.
  host.SendText(R"({"event":"systemDidWakeUp"})");
  EXPECT_TRUE(Muted());
}

TEST_F(PressTest, HoldEndsBeforeTheLinkDoes) {
  PlaceToggle({{"pressMode", "holdToTalk"}}, true);
  Press("keyDown");
  EXPECT_FALSE(Muted());
  CloseLink();
  // Read directly, without the settling in Muted(): the release must be complete by the time
  // CloseLink returns.
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
}

TEST_F(PressTest, ReleaseDelayIsCompletedBeforeTheLinkEnds) {
  PlaceToggle({{"pressMode", "pushToTalk"}}, true);
  Press("keyDown");
  EXPECT_FALSE(Muted());
  Press("keyUp");
  CloseLink();
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

// A repeat that acted as a new press could flip the microphone back to muted, or take the live
// state as the one to restore and leave it live at the end. The two checks cover both.
TEST_F(PressTest, SecondKeyDownDuringAHoldChangesNothing) {
  PlaceToggle({{"pressMode", "holdToTalk"}}, true);
  Press("keyDown");
  Press("keyDown");
  EXPECT_FALSE(Muted());
  Elapse(kToggle, "k1", kLongHold);
  Press("keyUp");
  Elapse(kToggle, "k1", kPastReleaseDelay);
  EXPECT_TRUE(Muted());
}

TEST_F(PressTest, NewPressCompletesThePendingReleaseFirst) {
  PlaceToggle({{"pressMode", "pushToTalk"}}, true);
  Press("keyDown");
  Press("keyUp");
  Press("keyDown");  // inside the release delay
  EXPECT_FALSE(Muted());
  // The middle mute.wav proves the order: the pending release ran in full before the second press
  // made the microphone live again.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav", "unmute.wav"}));
  Elapse(kToggle, "k1", kPastReleaseDelay);
  EXPECT_FALSE(Muted()) << "the first release's timer must not act any more";
  Press("keyUp");
  Elapse(kToggle, "k1", kPastReleaseDelay);
  EXPECT_TRUE(Muted());
}

TEST_F(PressTest, FailedReleaseAlertsAndIsRetriedUntilItWorks) {
  PlaceToggle({{"pressMode", "pushToTalk"}}, true);
  Press("keyDown");
  EXPECT_FALSE(Muted());
  SimAudio::System().RemoveEndpoint(kMicA);
  // Lets the removal be handled before the key-up, so the release meets a missing endpoint.
  Settle(kToggle, "k1");
  Press("keyUp");
  Elapse(kToggle, "k1", kPastReleaseDelay);
  std::vector<std::string> sent = Settle(kToggle, "k1");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), showAlert("k1")), 1)
      << ::testing::PrintToString(sent);

  // The endpoint returns, live: the next try mutes it, with the sound.
  SimAudio::System().AddEndpoint({kMicA, eCapture, DEVICE_STATE_ACTIVE, "Mic A", {}, {}});
  // One interval is enough, as the release is still pending and the endpoint is back under the
  // same id.
  Elapse(kToggle, "k1", ToggleMuteAction::kRetryInterval);
  EXPECT_TRUE(Muted());
  // A single mute.wav, so the failed attempt made no sound.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

struct MultiActionCase {
  int desiredState;
  bool startMuted;
  bool mutedAfter;
};

class MultiActionTest : public PressTest, public ::testing::WithParamInterface<MultiActionCase> {};

TEST_P(MultiActionTest, ReleaseSetsTheChosenState) {
  const MultiActionCase& c = GetParam();
  // The press mode does not apply inside a multi-action.
  PlaceToggle({{"pressMode", "pushToTalk"}}, c.startMuted);
  // Built by hand because Press() has no way to add the multi-action fields to the payload.
  for (const char* event : {"keyDown", "keyUp"}) {
    json message = FakeHost::KeyEvent(event, kToggle, "k1", settings);
    message["payload"]["isInMultiAction"] = true;
    message["payload"]["userDesiredState"] = c.desiredState;
    host.SendEvent(message);
    // Checked on key-down only, where push-to-talk would already have made a muted microphone
    // live; the key-up is meant to change the state.
    if (std::string(event) == "keyDown") {
      EXPECT_EQ(Muted(), c.startMuted) << "after key-down";
    }
  }
  Elapse(kToggle, "k1", kPastReleaseDelay);
  // The state is set, not flipped: desired state 0 on a muted microphone leaves it muted, and 1 on
  // a muted one makes it live, where a push-to-talk release would have muted it again.
  EXPECT_EQ(Muted(), c.mutedAfter);
}

INSTANTIATE_TEST_SUITE_P(States, MultiActionTest,
                         ::testing::Values(MultiActionCase{0, false, true},
                                           MultiActionCase{0, true, true},
                                           MultiActionCase{1, true, false},
                                           MultiActionCase{1, false, false}),
                         [](const ::testing::TestParamInfo<MultiActionCase>& info) {
                           return std::string(info.param.desiredState == 0 ? "Muted" : "Live") +
                                  (info.param.startMuted ? "_FromMuted" : "_FromLive");
                         });

}  // namespace
