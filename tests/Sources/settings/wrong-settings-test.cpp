// Keys whose stored settings hold members of the wrong type, in-process under
// the fake host: every event is still handled, a wrongly typed target means
// the unavailable face (never the default microphone), any other member takes
// its default, and each bad member is logged once per settings the key gets.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/actions/UnavailableKeyImage.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string& kMute = ActionUUIDs::kMute;
const std::string& kToggle = ActionUUIDs::kToggle;
const std::string& kDial = ActionUUIDs::kDial;
const auto& setState = PluginMessages::SetStateText;
const auto& showAlert = PluginMessages::ShowAlertText;

const std::string kSettingsLogPrefix = "ESDActionWithExternalState.h: Settings of ";

bool IsSettingsLogLine(const std::string& text) {
  const json message = json::parse(text);
  return message.value("event", "") == "logMessage" &&
         message["payload"].value("message", "").rfind(kSettingsLogPrefix, 0) == 0;
}

// The settings log lines among `messages`, and the other messages, each in order.
std::pair<std::vector<std::string>, std::vector<std::string>> SplitLogLines(
    const std::vector<std::string>& messages) {
  std::pair<std::vector<std::string>, std::vector<std::string>> split;
  for (const std::string& text : messages) {
    if (IsSettingsLogLine(text)) {
      split.first.push_back(json::parse(text)["payload"]["message"].get<std::string>());
    } else {
      split.second.push_back(text);
    }
  }
  return split;
}

class WrongSettingsTest : public PluginUnderHost {
 protected:
  // What the plug-in sent for what was sent before, without the creation line.
  std::pair<std::vector<std::string>, std::vector<std::string>> SettleAndSplit(
      const std::string& action, const std::string& context) {
    std::vector<std::string> sent = Settle(action, context);
    const std::string created = PluginMessages::CreatedText(action, context);
    if (!sent.empty() && sent.front() == created) {
      sent.erase(sent.begin());
    }
    return SplitLogLines(sent);
  }
};

// A target member of the wrong type names no endpoint: the key shows the
// unavailable face and a press alerts, while the default microphone (Mic A,
// live) is left alone.
TEST_F(WrongSettingsTest, AWronglyTypedTargetShowsTheUnavailableFaceAndAPressAlerts) {
  const std::string withNul = kMicA + std::string(1, '\0') + "junk";
  const struct {
    json settings;
    std::string logged;  // what the one log line says after "<context> at willAppear: "
  } cases[] = {
      {{{"deviceID", 42}}, R"("deviceID" is a number (expected a string); the key has no target)"},
      {{{"deviceID", json::object()}},
       R"("deviceID" is an object (expected a string); the key has no target)"},
      {{{"deviceID", json::array()}},
       R"("deviceID" is an array (expected a string); the key has no target)"},
      {{{"deviceID", nullptr}}, R"("deviceID" is null (expected a string); the key has no target)"},
      {{{"deviceID", true}},
       R"("deviceID" is a boolean (expected a string); the key has no target)"},
      {{{"deviceID", withNul}},
       R"("deviceID" is a string with an embedded NUL (expected a string); the key has no target)"},
      {{{"deviceIDs", kMicA}, {"deviceID", kMicA}},
       R"("deviceIDs" is a string (expected an array of strings); the key has no target)"},
      {{{"deviceIDs", nullptr}},
       R"("deviceIDs" is null (expected an array of strings); the key has no target)"},
      {{{"deviceIDs", {kMicA, 7}}},
       R"("deviceIDs" holds a number (expected strings only); the key has no target)"},
      {{{"deviceIDs", {kMicB, withNul}}},
       R"("deviceIDs" holds a string with an embedded NUL (expected strings only); the key has no target)"},
      {json("x"), "the settings are a string (expected an object); the key has no target"},
      {json{1, 2}, "the settings are an array (expected an object); the key has no target"},
      {json(nullptr), "the settings are null (expected an object); the key has no target"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    const std::string context = "k" + std::to_string(index++);
    Send("willAppear", kMute, context, c.settings);
    auto [logged, sent] = SettleAndSplit(kMute, context);
    EXPECT_EQ(logged, std::vector<std::string>{kSettingsLogPrefix + context +
                                               " at willAppear: " + c.logged});
    EXPECT_EQ(sent, std::vector<std::string>{
                        PluginMessages::SetImageText(context, UnavailableKeyImage())});

    // The same settings again: handled, not logged again.
    Send("keyDown", kMute, context, c.settings);
    Send("keyUp", kMute, context, c.settings);
    std::tie(logged, sent) = SettleAndSplit(kMute, context);
    EXPECT_EQ(logged, std::vector<std::string>{});
    EXPECT_EQ(sent, (std::vector<std::string>{
                        PluginMessages::DeviceFailureText(context, PluginMessages::kNoSuchEndpoint),
                        showAlert(context)}));
    EXPECT_FALSE(SimAudio::System().Muted(kMicA));
    EXPECT_TRUE(SimAudio::System().Muted(kMicB));
  }
}

// A key bound to Mic A that is told of a wrongly typed target lets go of Mic
// A; correct settings bind it again.
TEST_F(WrongSettingsTest, ABoundKeyToldOfAWronglyTypedTargetLetsGoOfItsEndpoint) {
  talk.Appear(kToggle, "k1", {{"deviceID", kMicA}}, 1);
  Send("didReceiveSettings", kToggle, "k1", {{"deviceID", 42}});
  auto [logged, sent] = SettleAndSplit(kToggle, "k1");
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(sent,
            std::vector<std::string>{PluginMessages::SetImageText("k1", UnavailableKeyImage())});
  Send("keyDown", kToggle, "k1", {{"deviceID", 42}});
  Send("keyUp", kToggle, "k1", {{"deviceID", 42}});
  std::tie(logged, sent) = SettleAndSplit(kToggle, "k1");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      PluginMessages::DeviceFailureText("k1", PluginMessages::kNoSuchEndpoint),
                      showAlert("k1")}));
  EXPECT_FALSE(SimAudio::System().Muted(kMicA));

  Send("didReceiveSettings", kToggle, "k1", {{"deviceID", kMicA}});
  std::tie(logged, sent) = SettleAndSplit(kToggle, "k1");
  EXPECT_EQ(logged, std::vector<std::string>{});
  EXPECT_EQ(sent,
            (std::vector<std::string>{PluginMessages::SetImageText("k1", ""), setState("k1", 1)}));
}

// Any other member of the wrong type takes its default: the toggle still
// toggles, with the bundled sound.
struct BadMemberCase {
  const char* name;
  json member;  // [name, value]
  std::string logged;
};
void PrintTo(const BadMemberCase& c, std::ostream* out) { *out << c.name; }

class WrongMemberTest : public WrongSettingsTest,
                        public ::testing::WithParamInterface<BadMemberCase> {};

TEST_P(WrongMemberTest, AToggleWithAWronglyTypedMemberStillToggles) {
  const BadMemberCase& c = GetParam();
  json settings = {{"deviceID", kMicA}};
  settings[c.member[0].get<std::string>()] = c.member[1];
  Send("willAppear", kToggle, "t1", settings);
  auto [logged, sent] = SettleAndSplit(kToggle, "t1");
  EXPECT_EQ(logged, std::vector<std::string>{kSettingsLogPrefix + "t1 at willAppear: " + c.logged});
  EXPECT_EQ(sent, (std::vector<std::string>{setState("t1", 1), setState("t1", 1)}));

  Send("keyDown", kToggle, "t1", settings);
  Send("keyUp", kToggle, "t1", settings);
  std::tie(logged, sent) = SettleAndSplit(kToggle, "t1");
  EXPECT_EQ(logged, std::vector<std::string>{});
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_EQ(Sounds(), std::vector<std::string>{"mute.wav"});
}

const std::string kSoundWithNul = std::string("/sounds/ok.wav") + '\0' + ".txt";

INSTANTIATE_TEST_SUITE_P(
    Members, WrongMemberTest,
    ::testing::Values(
        BadMemberCase{"VolumeAsText",
                      {"feedbackVolume", "50"},
                      R"("feedbackVolume" is a string (expected a number); it counts as 100)"},
        BadMemberCase{"VolumeAsNull",
                      {"feedbackVolume", nullptr},
                      R"("feedbackVolume" is null (expected a number); it counts as 100)"},
        BadMemberCase{"VolumeAsArray",
                      {"feedbackVolume", json::array()},
                      R"("feedbackVolume" is an array (expected a number); it counts as 100)"},
        BadMemberCase{"VolumeAsObject",
                      {"feedbackVolume", json::object()},
                      R"("feedbackVolume" is an object (expected a number); it counts as 100)"},
        BadMemberCase{"VolumeAsBoolean",
                      {"feedbackVolume", true},
                      R"("feedbackVolume" is a boolean (expected a number); it counts as 100)"},
        BadMemberCase{"VolumeAsNaNText",
                      {"feedbackVolume", "NaN"},
                      R"("feedbackVolume" is a string (expected a number); it counts as 100)"},
        BadMemberCase{"PushToTalkFlagAsText",
                      {"ptt", "yes"},
                      R"("ptt" is a string (expected a boolean); it counts as false)"},
        BadMemberCase{"PressModeAsNumber",
                      {"pressMode", 2},
                      R"("pressMode" is a number (expected a string); "ptt" decides)"},
        BadMemberCase{"SoundsFlagAsText",
                      {"feedbackSounds", "no"},
                      R"("feedbackSounds" is a string (expected a boolean); it counts as true)"},
        BadMemberCase{"SoundAsNumber",
                      {"muteSound", 7},
                      R"("muteSound" is a number (expected a string); the bundled sound plays)"},
        BadMemberCase{"SoundWithNul",
                      {"muteSound", kSoundWithNul},
                      R"("muteSound" is a string with an embedded NUL (expected a string); )"
                      R"(the bundled sound plays)"}),
    [](const ::testing::TestParamInfo<BadMemberCase>& info) {
      return std::string(info.param.name);
    });

// The release of a push-to-talk hold whose key-up carries a wrongly typed
// member still mutes the microphone it unmuted.
TEST_F(WrongSettingsTest, APushToTalkReleaseWithAWronglyTypedMemberStillMutes) {
  SimAudio::System().SetMuted(kMicA, true);
  SimAudio::System().Flush();
  const json settings = {{"deviceID", kMicA}, {"pressMode", "pushToTalk"}};
  talk.Appear(kToggle, "k1", settings, 0);
  Send("keyDown", kToggle, "k1", settings);
  Settle(kToggle, "k1");
  ASSERT_FALSE(SimAudio::System().Muted(kMicA));

  json release = settings;
  release["feedbackVolume"] = "50";
  Send("keyUp", kToggle, "k1", release);
  const auto [logged, sentAtRelease] = SettleAndSplit(kToggle, "k1");
  clock.Advance(ToggleMuteAction::kReleaseDelay);
  // The mute after the delay, then the notification it causes.
  std::vector<std::string> sent = Settle(kToggle, "k1");
  for (std::string& text : Settle(kToggle, "k1")) {
    sent.push_back(std::move(text));
  }
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));
  EXPECT_EQ(logged, std::vector<std::string>{
                        kSettingsLogPrefix +
                        R"(k1 at keyUp: "feedbackVolume" is a string (expected a number); )"
                        R"(it counts as 100)"});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), setState("k1", 0));
}

// A key whose settings lack "deviceID" converts afresh on every event (its
// default follows the system); its bad member is still logged only when the
// settings themselves change.
TEST_F(WrongSettingsTest, EachBadMemberIsLoggedOncePerSettingsTheKeyGets) {
  const json bad = {{"feedbackVolume", "50"}, {"muteSound", 7}};
  Send("willAppear", kToggle, "k1", bad);
  for (int press = 0; press < 3; ++press) {
    Send("keyDown", kToggle, "k1", bad);
    Send("keyUp", kToggle, "k1", bad);
  }
  auto [logged, sent] = SettleAndSplit(kToggle, "k1");
  EXPECT_EQ(
      logged,
      (std::vector<std::string>{
          kSettingsLogPrefix +
              R"(k1 at willAppear: "feedbackVolume" is a string (expected a number); it counts as 100)",
          kSettingsLogPrefix +
              R"(k1 at willAppear: "muteSound" is a number (expected a string); the bundled sound plays)"}));
  EXPECT_TRUE(SimAudio::System().Muted(kMicA));  // three toggles of the default

  const json other = {{"feedbackVolume", "60"}};
  Send("didReceiveSettings", kToggle, "k1", other);
  Send("keyUp", kToggle, "k1", other);
  std::tie(logged, sent) = SettleAndSplit(kToggle, "k1");
  EXPECT_EQ(
      logged,
      std::vector<std::string>{
          kSettingsLogPrefix +
          R"(k1 at didReceiveSettings: "feedbackVolume" is a string (expected a number); it counts as 100)"});
  // Back to the first settings: they are new again to the key.
  Send("keyUp", kToggle, "k1", bad);
  std::tie(logged, sent) = SettleAndSplit(kToggle, "k1");
  EXPECT_EQ(logged.size(), 2u);
}

// A dial whose step cannot be read turns by the default step of 5 %.
TEST_F(WrongSettingsTest, ADialWithAWronglyTypedStepTurnsWithTheDefaultStep) {
  int index = 0;
  for (const json& step : {json("abc"), json("5"), json(nullptr), json(true)}) {
    SCOPED_TRACE(step.dump());
    const std::string context = "d" + std::to_string(index++);
    SimAudio::System().SetVolume(kMicA, 0.5f);
    SimAudio::System().Flush();
    const json settings = {{"deviceID", kMicA}, {"step", step}};
    host.SendEvent(FakeHost::DialEvent("willAppear", kDial, context, settings));
    host.SendEvent(FakeHost::DialEvent("dialRotate", kDial, context, settings,
                                       {{"ticks", 1}, {"pressed", false}}));
    const auto [logged, sent] = SettleAndSplit(kDial, context);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(R"("step" is )"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("it counts as 5"), std::string::npos) << logged[0];
    EXPECT_EQ(std::as_const(SimAudio::System()).Volume(kMicA), 0.55f);
    Send("willDisappear", kDial, context, settings);
  }
}

}  // namespace
