// The dial in-process under the fake host, with the simulator driven
// directly: what the strip shows at appearance, after turns, presses and
// taps, and after another program's changes, in exact texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/plugin/EmbeddedArt.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "support/PluginMessages.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string& kDial = ActionUUIDs::kDial;
// Besides the fixture's "Mic A" (the default, level 0.5 here) and "Mic B"
// (muted, level 0.8 here):
const std::string kHeadset = "{0.0.1.00000000}.{h}";  // with a description
const std::string kLineIn = "{0.0.1.00000000}.{c}";   // no endpoint volume

const auto& showAlert = PluginMessages::ShowAlertText;
const auto& deviceFailure = PluginMessages::DeviceFailureText;

// The strip as the host receives it.
std::string Strip(const std::string& context, const std::string& title, int percent, bool muted) {
  return json{{"event", "setFeedback"},
              {"context", context},
              {"payload",
               {{"icon", EmbeddedArt::PngDataUri(muted ? "dial-muted" : "dial-live")},
                {"indicator", percent},
                {"title", title},
                {"value", muted ? std::string("Muted") : fmt::format("{} %", percent)}}}}
      .dump();
}

// The strip of an endpoint that cannot be controlled.
std::string UnavailableStrip(const std::string& context, const std::string& title) {
  return json{
      {"event", "setFeedback"},
      {"context", context},
      {"payload",
       {{"icon", UnavailableKeyImage()}, {"indicator", 0}, {"title", title}, {"value", "\u2014"}}}}
      .dump();
}

std::string LayoutText(const std::string& context) {
  return json{
      {"event", "setFeedbackLayout"}, {"context", context}, {"payload", {{"layout", "$B1"}}}}
      .dump();
}

std::string TriggerDescriptionText(const std::string& context) {
  const json payload = {
      {"push", "Mute or unmute"}, {"rotate", "Level"}, {"touch", "Mute or unmute"}};
  return json{{"event", "setTriggerDescription"}, {"context", context}, {"payload", payload}}
      .dump();
}

// The simulator's own record of an endpoint's level.
float SimulatedLevel(const std::string& id) { return std::as_const(SimAudio::System()).Volume(id); }

// The "indicator" of a setFeedback text, or -1 for any other message.
int IndicatorOf(const std::string& text) {
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object() || message.value("event", "") != "setFeedback") {
    return -1;
  }
  return message["payload"].value("indicator", -1);
}

class DialTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    PluginUnderHost::SetUp();
    auto& system = SimAudio::System();
    system.SetVolume(kMicA, 0.5f);
    system.SetVolume(kMicB, 0.8f);
    system.AddEndpoint({kHeadset, eCapture, DEVICE_STATE_ACTIVE, "Headset Microphone (Deck)",
                        "Deck", "Headset Microphone"});
    system.AddEndpoint(
        {kLineIn, eCapture, DEVICE_STATE_ACTIVE, "Line In", {}, "Line In", false, 1.0f, false});
    system.Flush();
  }

  void Send(const std::string& event, const std::string& context, const json& settings,
            json extra = json::object()) {
    json message = FakeHost::KeyEvent(event, kDial, context, settings);
    message["payload"]["controller"] = "Encoder";
    message["payload"].update(extra);
    host.SendEvent(message);
  }

  void Rotate(const std::string& context, const json& settings, int ticks) {
    Send("dialRotate", context, settings, {{"ticks", ticks}, {"pressed", false}});
  }

  // Places the dial and checks the appearance: layout, trigger description,
  // then the strip.
  void Appear(const std::string& context, const json& settings, const std::string& title,
              int percent, bool muted) {
    Send("willAppear", context, settings);
    talk.ExpectCreatedOnFirstUse(kDial, context);
    EXPECT_EQ(talk.Next(), LayoutText(context));
    EXPECT_EQ(talk.Next(), TriggerDescriptionText(context));
    EXPECT_EQ(talk.Next(), Strip(context, title, percent, muted));
  }

  // The strips sent since the last look, as levels. Notifications that come
  // while the I/O thread is busy are merged, so a strip may stand for
  // several turns: the levels must follow `expected` in its order, with none
  // that it lacks, and end at its last.
  void ExpectStripsFollowing(const std::string& context, const std::string& title,
                             const std::vector<int>& expected) {
    // Once the turns have been handled, and once more after the simulator
    // delivered the notifications they caused.
    std::vector<std::string> sent = Settle(kDial, context);
    for (std::string& text : Settle(kDial, context)) {
      sent.push_back(std::move(text));
    }
    std::vector<int> shown;
    for (const std::string& text : sent) {
      shown.push_back(IndicatorOf(text));
      ASSERT_EQ(text, Strip(context, title, shown.back(), false)) << "update " << shown.size();
    }
    ASSERT_EQ(shown.empty(), expected.empty()) << ::testing::PrintToString(shown);
    if (expected.empty()) {
      return;
    }
    EXPECT_EQ(shown.back(), expected.back());
    auto next = expected.begin();
    for (const int level : shown) {
      next = std::find(next, expected.end(), level);
      ASSERT_NE(next, expected.end()) << "level " << level << " out of order";
      ++next;
    }
  }

  void ExpectNothingElse(const std::string& context) {
    EXPECT_EQ(Settle(kDial, context), std::vector<std::string>{});
  }
};

TEST_F(DialTest, AppearanceSendsTheLayoutTheTriggerDescriptionAndTheStrip) {
  // The title is the endpoint name, or without one the display name.
  Appear("d1", {{"deviceID", kMicA}}, "Mic A", 50, false);
  Appear("d2", {{"deviceID", kMicB}}, "Mic B", 80, true);
  Appear("d3", {{"deviceID", kHeadset}}, "Headset Microphone", 100, false);
  // Appearing again (after a page change) shows everything again.
  Appear("d1", {{"deviceID", kMicA}}, "Mic A", 50, false);
  ExpectNothingElse("d1");
  EXPECT_EQ(SimulatedLevel(kMicA), 0.5f);
}

struct TurnCase {
  const char* name;
  int step;  // 0: no "step" in the settings
  std::vector<int> ticks;
  std::vector<int> shown;  // the strip's level after each turn that changed it
};

class DialTurnTest : public DialTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(DialTurnTest, TurnsChangeTheLevelByTicksTimesStepWithinZeroToHundred) {
  const TurnCase& c = GetParam();
  json settings = {{"deviceID", kMicA}};
  if (c.step != 0) {
    settings["step"] = c.step;
  }
  Appear("d1", settings, "Mic A", 50, false);
  for (const int ticks : c.ticks) {
    Rotate("d1", settings, ticks);
  }
  ExpectStripsFollowing("d1", "Mic A", c.shown);
  const float level = SimulatedLevel(kMicA);
  EXPECT_EQ(level, static_cast<float>(c.shown.empty() ? 50 : c.shown.back()) / 100.0f);
  EXPECT_FALSE(SimAudio::System().Muted(kMicA)) << "turning never changes the mute flag";
}

INSTANTIATE_TEST_SUITE_P(
    Turns, DialTurnTest,
    ::testing::Values(TurnCase{"UpWithTheDefaultStep", 0, {1, 2}, {55, 65}},
                      TurnCase{"DownWithTheDefaultStep", 0, {-1, -3}, {45, 30}},
                      TurnCase{"StepOfOne", 1, {1, -4}, {51, 47}},
                      TurnCase{"StepOfTwentyFive", 25, {1, 1}, {75, 100}},
                      TurnCase{"ClampedAtHundredThenNothingMore", 10, {7, 1, 2}, {100}},
                      TurnCase{"ClampedAtZeroThenNothingMore", 5, {-11, -1}, {0}},
                      TurnCase{"FromTheTopToTheBottom", 25, {4, -9, 1}, {100, 0, 25}},
                      TurnCase{"StepAboveTheRangeCountsAsTwentyFive", 90, {1}, {75}},
                      TurnCase{"NoTicksChangeNothing", 0, {0}, {}},
                      TurnCase{"HugeTicksClamp", 25, {2147483647, -2147483647 - 1}, {100, 0}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

TEST_F(DialTest, TurningAMutedEndpointKeepsItMuted) {
  const json settings = {{"deviceID", kMicB}};
  Appear("d1", settings, "Mic B", 80, true);
  Rotate("d1", settings, -2);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic B", 70, true));
  EXPECT_TRUE(SimAudio::System().Muted(kMicB));
  EXPECT_TRUE(Standin::RequestedSounds().empty());
}

TEST_F(DialTest, PressAndTouchToggleTheMuteFlagWithSounds) {
  const json settings = {{"deviceID", kMicA}};
  Appear("d1", settings, "Mic A", 50, false);
  Send("dialDown", "d1", settings);
  Send("dialUp", "d1", settings);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 50, true));
  Send("touchTap", "d1", settings, {{"tapPos", {40, 60}}, {"hold", false}});
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 50, false));
  Send("touchTap", "d1", settings, {{"tapPos", {40, 60}}, {"hold", true}});
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 50, true));
  // A dial-up without its dial-down (lost by the host, or the press began
  // before the dial appeared) does nothing; so does a dial-down alone.
  Send("dialUp", "d1", settings);
  Send("dialDown", "d1", settings);
  ExpectNothingElse("d1");
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));

  EXPECT_EQ(Sounds(), (std::vector<std::string>{"mute.wav", "unmute.wav", "mute.wav"}));
}

TEST_F(DialTest, NoSoundWhenFeedbackSoundsAreOff) {
  const json settings = {{"deviceID", kMicA}, {"feedbackSounds", false}};
  Appear("d1", settings, "Mic A", 50, false);
  Send("touchTap", "d1", settings);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 50, true));
  EXPECT_TRUE(Standin::RequestedSounds().empty());
}

TEST_F(DialTest, AnotherProgramsLevelAndMuteChangesReachTheStrip) {
  Appear("d1", {{"deviceID", kMicA}}, "Mic A", 50, false);
  SimAudio::System().SetVolume(kMicA, 0.42f);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 42, false));
  SimAudio::System().SetMuted(kMicA, true);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 42, true));
  SimAudio::System().SetVolume(kMicA, 0.0f);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 0, true));
  ExpectNothingElse("d1");
}

TEST_F(DialTest, FollowsTheDefaultMicrophoneAsKeysDo) {
  const json settings = {{"deviceID", SpecialDeviceIds::DefaultInput}};
  Appear("d1", settings, "Mic A", 50, false);
  SimAudio::System().SetDefault(eCapture, eConsole, kMicB);
  EXPECT_EQ(talk.Next(), PluginMessages::LogText(fmt::format(
                             "BaseMuteAction.cpp: Special device change: old device: '{}' - "
                             "new device: '{}'",
                             kMicA, kMicB)));
  EXPECT_EQ(talk.Next(), PluginMessages::LogText("BaseMuteAction.cpp: Invoking "
                                                 "RealDeviceDidChange from callback for "
                                                 "context d1"));
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic B", 80, true));
  Rotate("d1", settings, 1);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic B", 85, true));
  EXPECT_EQ(SimulatedLevel(kMicA), 0.5f) << "the old default is left";
}

// As for keys, the appearance shows the unavailable face and no state for the
// endpoint (the layout and the trigger description come all the same).
TEST_F(DialTest, AnUnusableEndpointAlertsOnEveryTurnPressAndTap) {
  // Each with the failure that the log line beside every alert names.
  const std::pair<std::string, std::string> devices[] = {
      {"{0.0.1.00000000}.{unknown}", PluginMessages::kNoSuchEndpoint},
      {kLineIn, PluginMessages::kNoVolumeControl}};
  for (const auto& [device, failure] : devices) {
    SCOPED_TRACE(device);
    const std::string context = "d-" + device;
    const json settings = {{"deviceID", device}};
    Send("willAppear", context, settings);
    talk.ExpectCreatedOnFirstUse(kDial, context);
    EXPECT_EQ(talk.Next(), LayoutText(context));
    EXPECT_EQ(talk.Next(), TriggerDescriptionText(context));
    EXPECT_EQ(talk.Next(), UnavailableStrip(context, ""));
    Rotate(context, settings, 1);
    EXPECT_EQ(talk.Next(), deviceFailure(context, failure));
    EXPECT_EQ(talk.Next(), showAlert(context));
    Send("dialDown", context, settings);
    Send("dialUp", context, settings);
    EXPECT_EQ(talk.Next(), deviceFailure(context, failure));
    EXPECT_EQ(talk.Next(), showAlert(context));
    Send("touchTap", context, settings);
    EXPECT_EQ(talk.Next(), deviceFailure(context, failure));
    EXPECT_EQ(talk.Next(), showAlert(context));
  }
  EXPECT_TRUE(Standin::RequestedSounds().empty());
}

TEST_F(DialTest, AnEndpointThatGoesShowsTheUnavailableStripUntilItReturns) {
  const json settings = {{"deviceID", kMicA}};
  Appear("d1", settings, "Mic A", 50, false);
  auto& system = SimAudio::System();
  system.SetState(kMicA, DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(talk.Next(), UnavailableStrip("d1", "Mic A"));
  Rotate("d1", settings, 1);
  EXPECT_EQ(talk.Next(), deviceFailure("d1", PluginMessages::kEndpointNotActive));
  EXPECT_EQ(talk.Next(), showAlert("d1"));
  system.SetState(kMicA, DEVICE_STATE_ACTIVE);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 50, false));
  ExpectNothingElse("d1");
}

// Reading or setting the level failing: each turn alerts and changes
// nothing, and the dial turns again once the endpoint takes it.
TEST_F(DialTest, ALevelOperationThatFailsAlertsOnTheTurnAndTheDialRecovers) {
  const json settings = {{"deviceID", kMicA}};
  Appear("d1", settings, "Mic A", 50, false);
  auto& system = SimAudio::System();
  const std::pair<Standin::PlatformOperation, const char*> operations[] = {
      {Standin::PlatformOperation::GetMasterVolumeLevelScalar,
       "IAudioEndpointVolume::GetMasterVolumeLevelScalar returned 0x80004005 (E_FAIL)"},
      {Standin::PlatformOperation::SetMasterVolumeLevelScalar,
       "IAudioEndpointVolume::SetMasterVolumeLevelScalar returned 0x80004005 (E_FAIL)"}};
  for (const auto& [operation, failure] : operations) {
    SCOPED_TRACE(failure);
    system.SetOperationFailure(operation, E_FAIL);
    Rotate("d1", settings, 1);
    EXPECT_EQ(talk.Next(), deviceFailure("d1", failure));
    EXPECT_EQ(talk.Next(), showAlert("d1"));
    ExpectNothingElse("d1");
    EXPECT_EQ(SimulatedLevel(kMicA), 0.5f);
    system.SetOperationFailure(operation, S_OK);
  }
  Rotate("d1", settings, 1);
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 55, false));
  ExpectNothingElse("d1");
}

TEST_F(DialTest, WrongTypesInDialPayloadsAreDroppedAndTheLinkStaysUp) {
  const json settings = {{"deviceID", kMicA}};
  Appear("d1", settings, "Mic A", 50, false);
  Send("dialRotate", "d1", settings, {{"ticks", "3"}});
  Send("dialRotate", "d1", settings, {{"ticks", 1.5}});
  Send("dialRotate", "d1", settings, {{"ticks", 1}, {"pressed", "no"}});
  Send("dialRotate", "d1", settings);  // no "ticks"
  Send("touchTap", "d1", settings, {{"tapPos", "40,60"}});
  Send("touchTap", "d1", settings, {{"hold", 1}});
  Send("dialUp", "d1", settings);  // no dial-down came before it
  host.SendText(R"({"event":"dialRotate","action":"com.velquist.hushkey.dial","context":"d1",)"
                R"("payload":[1]})");
  // Each dropped event is logged, and nothing else is sent.
  const std::vector<std::string> sent = Settle(kDial, "d1");
  const std::vector<std::string> dropped = {"dialRotate", "dialRotate", "dialRotate", "dialRotate",
                                            "touchTap",   "touchTap",   "dialRotate"};
  ASSERT_EQ(sent.size(), dropped.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::string line = json::parse(sent[i])["payload"].value("message", "");
    EXPECT_EQ(line.rfind("ESDInboundDispatch.cpp: Dropped the rest of \"" + dropped[i] +
                             "\" for context \"d1\": ",
                         0),
              0u)
        << line;
  }
  EXPECT_EQ(SimulatedLevel(kMicA), 0.5f);
  EXPECT_FALSE(SimAudio::System().Muted(kMicA));
  // Unknown members are ignored; the link still works.
  Send("dialRotate", "d1", settings, {{"ticks", 1}, {"velocity", "fast"}, {"tapPos", "x"}});
  EXPECT_EQ(talk.Next(), Strip("d1", "Mic A", 55, false));
  EXPECT_TRUE(host.Connected());
}

// 1,000 turns sent at once: the endpoint ends at the level that the turns
// add up to, within 0..100, and the strip shows each level that was set, in
// the order it was set.
TEST_F(DialTest, TurnStormEndsAtTheRightLevelWithStripUpdatesInOrder) {
  const json settings = {{"deviceID", kMicA}, {"step", 1}};
  Appear("d1", settings, "Mic A", 50, false);
  std::vector<int> expected;
  int level = 50;
  for (int i = 0; i < 1000; ++i) {
    // Up and down in uneven runs that reach both clamps.
    const int ticks = (i / 37) % 2 == 0 ? 3 : -4;
    const int next = std::clamp(level + ticks, 0, 100);
    if (next != level) {
      expected.push_back(next);
    }
    level = next;
    Rotate("d1", settings, ticks);
  }
  ASSERT_GT(std::count(expected.begin(), expected.end(), 0), 0);
  ASSERT_GT(std::count(expected.begin(), expected.end(), 100), 0);

  ExpectStripsFollowing("d1", "Mic A", expected);
  EXPECT_EQ(SimulatedLevel(kMicA), static_cast<float>(level) / 100.0f);
}

}  // namespace
