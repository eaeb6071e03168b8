// The app key: one program's sessions muted and unmuted by presses, its face
// following them, new streams of a muted app muted at once, holds that give
// back exactly the sessions they changed, failing session operations, and the
// settings page's list of recording programs. In-process under the fake host,
// on the simulator, with a manual clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "runtime/InjectedFailures.h"
#include "support/ProgramSession.h"

namespace {

using json = nlohmann::json;
using Standin::PlatformOperation;

// Sends key events to the plug-in as the host, changes sessions directly in the simulator, and
// compares the simulator's mute flags with what the keys sent back. A test starts the streams,
// places a key, sends events and settles before it checks, because the events are handled on the
// link's thread. Settling reads the messages sent so far, so a face lists only what is new since
// the last settling. The clock moves only through Elapse, which is how a delayed release or a
// retry comes due. Two tables cover the plain presses and the arriving streams; the single tests
// cover holds, failures and the program list.
const std::string& kApp = ActionUUIDs::kApp;
const std::string kA = "{0.0.1.00000000}.{a}";
const std::string kB = "{0.0.1.00000000}.{b}";
// One millisecond beyond the delay, so that a release armed before the step is certainly due after
// it.
const auto kPastReleaseDelay = ToggleMuteAction::kReleaseDelay + std::chrono::milliseconds(1);

// A session of `executable`, installed in /usr/bin.
SimAudio::SessionSetup Program(const std::string& id, std::uint32_t processId,
                               const std::string& executable, bool muted = false,
                               const std::string& displayName = "") {
  return TestSupport::ProgramSession(id, processId, "/usr/bin/" + executable, muted, displayName);
}

// Every key is an app key on "voicechat" unless its settings say otherwise.
// Both microphones are live.
class AppKeyTest : public PluginUnderHost {
 protected:
  // The base fixture leaves Mic B muted. It is made live here, and the notification is flushed,
  // before any key exists, so a later check of a microphone's own flag can expect false on both.
  void SetUp() override {
    PluginUnderHost::SetUp();
    Sim().SetMuted(kMicB, false);
    Sim().Flush();
  }

  static SimAudio::SimulatedAudioSystem& Sim() { return SimAudio::System(); }

  // Places the key and returns what it showed.
  std::vector<std::string> Place(const std::string& key, json keySettings) {
    // Also accepts a null value, which is what an empty pair of braces passes: contains is false
    // on it, and the assignment below turns it into an object.
    if (!keySettings.contains("appName")) {
      keySettings["appName"] = "voicechat";
    }
    // Kept because the host repeats a key's settings in every event; Event and MultiActionPress
    // read them from here.
    settings[key] = keySettings;
    Send("willAppear", kApp, key, keySettings);
    talk.ExpectCreatedOnFirstUse(kApp, key);
    return Face(key, Settle(kApp, key));
  }
  void Event(const std::string& event, const std::string& key) {
    // The key must have been placed first: for an unknown key the lookup inserts null settings and
    // sends those.
    Send(event, kApp, key, settings[key]);
  }
  // Both halves of the press carry the multi-action fields. A desired state of 0 asks for muted
  // and 1 for live, the same numbers that Face reads from setState.
  void MultiActionPress(const std::string& key, int desiredState) {
    for (const char* event : {"keyDown", "keyUp"}) {
      json message = FakeHost::KeyEvent(event, kApp, key, settings[key]);
      message["payload"]["isInMultiAction"] = true;
      message["payload"]["userDesiredState"] = desiredState;
      host.SendEvent(message);
    }
  }
  // What the key showed in `sent`, briefly: "muted", "live", "unavailable"
  // (the app key's own unavailable art), "other image", "own face", "alert";
  // lines of the log are left out.
  static std::vector<std::string> Face(const std::string& key,
                                       const std::vector<std::string>& sent) {
    std::vector<std::string> face;
    for (const std::string& text : sent) {
      const json message = json::parse(text);
      // Drops the other keys' messages, and the log lines with them, since a message without a
      // context reads as an empty one.
      if (message.value("context", "") != key) {
        continue;
      }
      const std::string event = message.value("event", "");
      if (event == "setState") {
        face.push_back(message["payload"]["state"] == 0 ? "muted" : "live");
      } else if (event == "setImage") {
        const std::string image = message["payload"]["image"];
        // An empty image takes the override away, so the key shows the picture of its state again.
        // A key that leaves the unavailable art therefore reports "own face" and then its state.
        face.push_back(image.empty()                       ? "own face"
                       : image == AppUnavailableKeyImage() ? "unavailable"
                                                           : "other image");
      } else if (event == "showAlert") {
        face.push_back("alert");
      }
    }
    return face;
  }
  // An empty result means that the key sent nothing since the messages were last read, not that it
  // shows nothing.
  std::vector<std::string> FaceAfterSettling(const std::string& key) {
    return Face(key, Settle(kApp, key));
  }
  // The log lines in `sent` that contain `part`.
  static std::vector<std::string> LogLines(const std::vector<std::string>& sent,
                                           const std::string& part) {
    std::vector<std::string> lines;
    for (const std::string& text : sent) {
      const json message = json::parse(text);
      if (message.value("event", "") == "logMessage") {
        const std::string line = message["payload"].value("message", "");
        if (line.find(part) != std::string::npos) {
          lines.push_back(line);
        }
      }
    }
    return lines;
  }
  // Asks the simulator and not the key, so a wrong face cannot hide a wrong mute state. Settle
  // first, or the event may not have been handled yet.
  bool Muted(const std::string& endpoint, const std::string& session) const {
    return Sim().SessionMuted(endpoint, session);
  }

  // The settings last given to each key. A test that changes them here must send
  // didReceiveSettings itself for the plug-in to learn of it.
  std::map<std::string, json> settings;
};

// ---- Sessions × key actions ---------------------------------------------

struct ActionCase {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  json settings;         // beside "appName": "voicechat"
  bool chatAMuted;       // voicechat on Mic A before the press
  bool chatBMuted;       // voicechat on Mic B before the press
  int multiActionState;  // -2: a plain press; else a multi-action's chosen state
  bool chatAMutedAfter;
  bool chatBMutedAfter;
  // File names in the order they were asked for; empty when the press must be silent.
  std::vector<std::string> sounds;
};

class AppKeyActionTest : public AppKeyTest, public ::testing::WithParamInterface<ActionCase> {};

// Two streams of the app, one on each microphone, show which targets the press reached; the
// recorder on Mic A and the microphones' own flags must stay untouched in every case.
TEST_P(AppKeyActionTest, PressActsOnTheAppsSessionsOnItsTargetsOnly) {
  const ActionCase& c = GetParam();
  Sim().StartCapture(kA, Program("chat-a", 40, "voicechat", c.chatAMuted));
  Sim().StartCapture(kB, Program("chat-b", 40, "voicechat", c.chatBMuted));
  Sim().StartCapture(kA, Program("rec", 41, "recorder"));
  Place("k1", c.settings);
  // Cleared after the key is placed, so that only the press's own sounds are compared.
  Standin::ClearRequestedSounds();
  if (c.multiActionState == -2) {
    Event("keyDown", "k1");
    Event("keyUp", "k1");
  } else {
    MultiActionPress("k1", c.multiActionState);
  }
  // The press is handled before the clock moves, so it lasts no time at all and counts as a tap.
  // The step then brings push-to-talk's delayed release due, and the settling after it waits until
  // that release has run.
  Elapse(kApp, "k1", kPastReleaseDelay);
  Settle(kApp, "k1");
  EXPECT_EQ(Muted(kA, "chat-a"), c.chatAMutedAfter);
  EXPECT_EQ(Muted(kB, "chat-b"), c.chatBMutedAfter);
  EXPECT_FALSE(Muted(kA, "rec")) << "another program";
  EXPECT_FALSE(Sim().Muted(kA)) << "the microphone itself";
  EXPECT_FALSE(Sim().Muted(kB));
  EXPECT_EQ(Sounds(), c.sounds);
}

// The two flags before -2, 0 or 1 are the start on Mic A and Mic B, the two after it the expected
// end. A half-muted app counts as live: true, false becomes true, true with one sound.
// Push-to-talk and push-to-mute end where they began, so only their two sounds prove that they
// acted. A multi-action ignores the press mode: state 0 mutes a push-to-talk key's app and leaves
// it muted. The default microphone is Mic A, so the stream on Mic B stays live.
INSTANTIATE_TEST_SUITE_P(
    Presses, AppKeyActionTest,
    ::testing::Values(
        ActionCase{"ToggleMutesEveryLiveSession",
                   json::object(),
                   false,
                   false,
                   -2,
                   true,
                   true,
                   {"mute.wav"}},
        ActionCase{"ToggleOfAHalfMutedAppMutesIt",
                   json::object(),
                   true,
                   false,
                   -2,
                   true,
                   true,
                   {"mute.wav"}},
        ActionCase{
            "ToggleUnmutesAMutedApp", json::object(), true, true, -2, false, false, {"unmute.wav"}},
        ActionCase{
            "OneMicrophone", {{"deviceID", kA}}, false, false, -2, true, false, {"mute.wav"}},
        ActionCase{"TheDefaultMicrophone",
                   {{"deviceID", SpecialDeviceIds::DefaultInput}},
                   false,
                   false,
                   -2,
                   true,
                   false,
                   {"mute.wav"}},
        ActionCase{"EmptyDeviceIdIsEveryMicrophone",
                   {{"deviceID", ""}},
                   false,
                   false,
                   -2,
                   true,
                   true,
                   {"mute.wav"}},
        ActionCase{"NoSounds", {{"feedbackSounds", false}}, false, false, -2, true, true, {}},
        ActionCase{"PushToTalkGivesBackAfterTheDelay",
                   {{"pressMode", "pushToTalk"}},
                   true,
                   true,
                   -2,
                   true,
                   true,
                   {"unmute.wav", "mute.wav"}},
        ActionCase{"PushToMuteGivesBackAtOnce",
                   {{"pressMode", "pushToMute"}},
                   false,
                   false,
                   -2,
                   false,
                   false,
                   {"mute.wav", "unmute.wav"}},
        ActionCase{"HoldToTalkTapKeepsTheChange",
                   {{"pressMode", "holdToTalk"}},
                   false,
                   false,
                   -2,
                   true,
                   true,
                   {"mute.wav"}},
        ActionCase{"MultiActionMutes",
                   {{"pressMode", "pushToTalk"}},
                   false,
                   true,
                   0,
                   true,
                   true,
                   {"mute.wav"}},
        ActionCase{
            "MultiActionUnmutes", json::object(), true, true, 1, false, false, {"unmute.wav"}},
        ActionCase{
            "MultiActionStateAlreadySoIsSilent", json::object(), true, true, 0, true, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppKeyTest, HoldToTalkLongPressTogglesBack) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  Place("k1", {{"pressMode", "holdToTalk"}});
  Event("keyDown", "k1");
  // Elapse waits until the key-down is handled before it steps the clock, so the key is held for
  // exactly kLongPress. The release below must already count as a long one at that bound.
  Elapse(kApp, "k1", ToggleMuteAction::kLongPress);
  EXPECT_TRUE(Muted(kA, "chat")) << "held";
  Event("keyUp", "k1");
  Settle(kApp, "k1");
  EXPECT_FALSE(Muted(kA, "chat")) << "a long press's release unmutes at once";
}

// Executable names are compared exactly on Linux.
TEST_F(AppKeyTest, TheFaceShowsTheAppsStateAndNamesAreExactOnLinux) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat", /*muted=*/true));
  Sim().StartCapture(kB, Program("chat2", 40, "voicechat", /*muted=*/false));
  // One muted and one live stream make the app live; it shows as muted only when its last live
  // stream is muted, as the next step does.
  EXPECT_EQ(Place("k1", json::object()), (std::vector<std::string>{"live"}));
  Sim().SetSessionMuted(kB, "chat2", true);
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"muted"}));
  EXPECT_EQ(Place("k2", {{"appName", "VoiceChat"}}), (std::vector<std::string>{"unavailable"}));
  // The app's name matches and it is recording, so only the number in place of a string can make
  // the key unavailable.
  EXPECT_EQ(Place("k3", {{"appName", "voicechat"}, {"deviceID", 7}}),
            (std::vector<std::string>{"unavailable"}))
      << "a wrongly typed microphone is none, never every one";
}

// ---- Outside changes and sessions that end --------------------------------

TEST_F(AppKeyTest, OutsideChangesReachTheFaceAndOtherProgramsDoNot) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  Sim().StartCapture(kA, Program("rec", 41, "recorder"));
  Place("k1", json::object());
  Sim().SetSessionMuted(kA, "rec", true);
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{})) << "not its app";
  Sim().SetSessionMuted(kA, "chat", true);
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"muted"}));
  Sim().SetSessionMuted(kA, "chat", false);
  // Done in the same settling as the unmute above: a single "live" shows that the microphone's
  // flag added no message of its own.
  Sim().SetMuted(kA, true);  // the microphone's own flag is not the app's
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"live"}));
}

TEST_F(AppKeyTest, AnAppThatStopsRecordingShowsUnavailableAndItsPressAlerts) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  Place("k1", json::object());
  Sim().StopCapture(kA, "chat");
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"unavailable"}));
  Standin::ClearRequestedSounds();
  Event("keyDown", "k1");
  Event("keyUp", "k1");
  const auto sent = Settle(kApp, "k1");
  // The alert stands alone: the press neither changes the unavailable face nor sends it again.
  EXPECT_EQ(Face("k1", sent), (std::vector<std::string>{"alert"}));
  EXPECT_EQ(LogLines(sent, "records nothing").size(), 1u);
  EXPECT_TRUE(Sounds().empty());
  Sim().StartCapture(kB, Program("chat2", 40, "voicechat"));
  // The app was live when its last stream ended, so the new one is left live. The unavailable art
  // is removed first and the state follows.
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"own face", "live"}));
}

TEST_F(AppKeyTest, APushToTalkPressWhileTheAppRecordsNothingAlertsOnce) {
  Place("k1", {{"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Event("keyUp", "k1");
  // Elapse returns only what was sent before the step. What the delay might cause arrives in the
  // next settling, so both lists are joined before the alerts are counted.
  std::vector<std::string> sent = Elapse(kApp, "k1", kPastReleaseDelay);
  const auto afterTheDelay = Settle(kApp, "k1");
  sent.insert(sent.end(), afterTheDelay.begin(), afterTheDelay.end());
  EXPECT_EQ(Face("k1", sent), (std::vector<std::string>{"alert"}));
  EXPECT_EQ(LogLines(sent, "records nothing").size(), 1u);
  // A press that found nothing to hold leaves no release or retry armed.
  EXPECT_EQ(clock.PendingTasks(), 0u);
}

// ---- A muted app stays muted ----------------------------------------------

struct ArrivalCase {
  const char* name;
  bool stopFirst;       // the app's only stream ends before the new one comes
  bool keyMutedTheApp;  // else the system's mixer did
};

class ArrivalTest : public AppKeyTest, public ::testing::WithParamInterface<ArrivalCase> {};

// The mute state belongs to the app and outlives its streams: whoever muted it, and even if its
// only stream has ended since, a live stream that opens on another microphone is muted without a
// sound or an alert.
TEST_P(ArrivalTest, ANewStreamOfAMutedAppIsMutedSilently) {
  const ArrivalCase& c = GetParam();
  Sim().StartCapture(kA, Program("chat#1", 40, "voicechat"));
  Place("k1", json::object());
  if (c.keyMutedTheApp) {
    Event("keyDown", "k1");
    Event("keyUp", "k1");
  } else {
    Sim().SetSessionMuted(kA, "chat#1", true);
  }
  // Only the last entry matters here, since a press may send the state more than once.
  EXPECT_EQ(FaceAfterSettling("k1").back(), "muted");
  if (c.stopFirst) {
    Sim().StopCapture(kA, "chat#1");
    EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"unavailable"}));
  }
  Standin::ClearRequestedSounds();
  Sim().StartCapture(kB, Program("chat#2", 40, "voicechat"));
  const auto sent = Settle(kApp, "k1");
  EXPECT_TRUE(Muted(kB, "chat#2"));
  EXPECT_EQ(LogLines(sent, "muted a new session").size(), 1u);
  EXPECT_TRUE(Sounds().empty());
  const auto face = Face("k1", sent);
  EXPECT_EQ(std::count(face.begin(), face.end(), "alert"), 0);
  // The stream opens live, but the key must not show that in passing.
  EXPECT_EQ(std::count(face.begin(), face.end(), "live"), 0);
  // With the first stream still there the key already shows "muted" and sends nothing, so the list
  // is empty. After a stop it has to leave "unavailable", so its last entry is "muted".
  EXPECT_EQ(face.empty() ? "" : face.back(), c.stopFirst ? "muted" : "");
  // Another program's stream is not the app's.
  Sim().StartCapture(kA, Program("rec", 41, "recorder"));
  Settle(kApp, "k1");
  EXPECT_FALSE(Muted(kA, "rec"));
}

// The third case mutes through the simulator and not the key, so the plug-in must remember a mute
// that it did not make.
INSTANTIATE_TEST_SUITE_P(Arrivals, ArrivalTest,
                         ::testing::Values(ArrivalCase{"SecondStream", false, true},
                                           ArrivalCase{"RestartedStream", true, true},
                                           ArrivalCase{"RestartAfterTheMixerMuted", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the cases above: without a muted app to follow, an arriving stream is left
// alone.
TEST_F(AppKeyTest, ANewStreamOfALiveAppStaysLive) {
  Sim().StartCapture(kA, Program("chat#1", 40, "voicechat"));
  Place("k1", json::object());
  Sim().StartCapture(kA, Program("chat#2", 40, "voicechat"));
  Settle(kApp, "k1");
  EXPECT_FALSE(Muted(kA, "chat#2"));
}

// The key on the default microphone follows the default: the app's stream
// on the new one is no arrival, and the key shows it as it is.
TEST_F(AppKeyTest, TheKeyFollowsTheDefaultAndAStreamThereIsNoArrival) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat", /*muted=*/true));
  Sim().StartCapture(kB, Program("chat2", 40, "voicechat"));
  EXPECT_EQ(Place("k1", {{"deviceID", SpecialDeviceIds::DefaultInput}}),
            (std::vector<std::string>{"muted"}));
  // Only the console default moves; the communications default stays on Mic A, so this is the one
  // that the key follows.
  Sim().SetDefault(eCapture, eConsole, kB);
  EXPECT_EQ(FaceAfterSettling("k1"), (std::vector<std::string>{"live"}));
  // The key showed "muted" just before the switch. Taking chat2 for a new stream of a muted app
  // would mute it here.
  EXPECT_FALSE(Muted(kB, "chat2"));
  // A device change binds again on the same microphone: nothing changes.
  Sim().AddEndpoint({"{0.0.1.00000000}.{c}", eCapture, DEVICE_STATE_ACTIVE, "Mic C", {}, {}});
  Settle(kApp, "k1");
  EXPECT_FALSE(Muted(kB, "chat2"));
}

// A stream that opens while push-to-talk is held is live with the rest of
// the app and muted again with it at the release.
TEST_F(AppKeyTest, AStreamThatOpensDuringAHoldJoinsIt) {
  Sim().StartCapture(kA, Program("chat#1", 40, "voicechat", /*muted=*/true));
  Place("k1", {{"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Sim().StartCapture(kA, Program("chat#2", 40, "voicechat", /*muted=*/true));
  Settle(kApp, "k1");
  // The stream opened muted, so only the running hold can have made it live.
  EXPECT_FALSE(Muted(kA, "chat#2")) << "it takes the held state";
  Event("keyUp", "k1");
  // The simulator is called directly and not over the link, so the key-up must be handled first;
  // otherwise the next stream could open before the release delay has begun.
  Settle(kApp, "k1");
  // Opened during the release delay: the release mutes it too.
  Sim().StartCapture(kB, Program("chat#3", 40, "voicechat"));
  Elapse(kApp, "k1", kPastReleaseDelay);
  Settle(kApp, "k1");
  EXPECT_TRUE(Muted(kA, "chat#1"));
  EXPECT_TRUE(Muted(kA, "chat#2"));
  // Opened live, on a microphone where the hold had changed nothing, and still muted with the rest
  // when the delay ends.
  EXPECT_TRUE(Muted(kB, "chat#3"));
}

// ---- Holds own exactly what they changed ----------------------------------

TEST_F(AppKeyTest, AHoldGivesBackOnlyTheSessionsItChanged) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  // The same executable with another process id: the key covers both programs, but the press finds
  // only the first one live.
  Sim().StartCapture(kB, Program("chat2", 42, "voicechat", /*muted=*/true));  // a second program
  Place("k1", {{"pressMode", "pushToMute"}});
  Event("keyDown", "k1");
  Settle(kApp, "k1");
  EXPECT_TRUE(Muted(kA, "chat"));
  Event("keyUp", "k1");
  Settle(kApp, "k1");
  EXPECT_FALSE(Muted(kA, "chat"));
  EXPECT_TRUE(Muted(kB, "chat2")) << "muted before the press: not the hold's";
}

// Two keys' holds overlap on two programs of the app; the mixer mutes one
// program's stream meanwhile. That change stands through both releases,
// while the other program gets back the state from before the first hold.
TEST_F(AppKeyTest, AnOutsideChangeDuringOverlappingHoldsStands) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  Sim().StartCapture(kB, Program("chat2", 42, "voicechat"));
  Place("k1", {{"pressMode", "pushToMute"}});
  Place("k2", {{"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Event("keyDown", "k2");
  // By now k1 has muted both streams and k2 has unmuted them, so k2's hold lies on top of k1's.
  Settle(kApp, "k2");
  ASSERT_FALSE(Muted(kA, "chat"));
  Sim().SetSessionMuted(kA, "chat", true);  // from outside
  Event("keyUp", "k2");
  Elapse(kApp, "k2", kPastReleaseDelay);
  Settle(kApp, "k2");
  EXPECT_TRUE(Muted(kB, "chat2")) << "back to k1's state";
  // Chat is muted now, which is also what k1 had set, so comparing states alone would make k1
  // unmute it. The outside change must have ended k1's claim as well as k2's.
  Event("keyUp", "k1");
  Settle(kApp, "k1");
  EXPECT_TRUE(Muted(kA, "chat")) << "the outside change stands";
  EXPECT_FALSE(Muted(kB, "chat2")) << "back to the state from before the first hold";
}

TEST_F(AppKeyTest, OverlappingHoldsOfTwoKeysGiveBackWhenTheLastEnds) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  Place("k1", {{"pressMode", "pushToMute"}});
  // The two keys have different targets, every microphone and Mic A alone; their holds still meet
  // on the one session.
  Place("k2", {{"pressMode", "pushToMute"}, {"deviceID", kA}});
  Event("keyDown", "k1");
  // This press finds the session muted already and changes nothing, but it joins k1's hold. That
  // is why k1's release leaves the mute and k2's gives back the live state from before both.
  Event("keyDown", "k2");
  Event("keyUp", "k1");
  Settle(kApp, "k1");
  EXPECT_TRUE(Muted(kA, "chat")) << "k2 still holds it";
  Event("keyUp", "k2");
  Settle(kApp, "k2");
  EXPECT_FALSE(Muted(kA, "chat"));
}

// Whatever ends a push-to-talk hold early mutes what it unmuted at once.
TEST_F(AppKeyTest, EveryEarlyEndOfAHoldGivesBackAtOnce) {
  // Each entry pairs a label for the failure trace with the event that cuts the hold short. The
  // steps run on the same fixture, one after another, so each must leave the app muted for the
  // next.
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"the key disappears", [this] { Event("willDisappear", "k1"); }},
      {"the system wakes", [this] { host.SendText(R"({"event":"systemDidWakeUp"})"); }},
      {"another app is chosen",
       [this] {
         // Changed before the event is sent, because Event sends whatever is stored here. The late
         // key-up below then names the new app too.
         settings["k1"]["appName"] = "recorder";
         Event("didReceiveSettings", "k1");
       }},
  };
  Sim().StartCapture(kA, Program("chat", 40, "voicechat", /*muted=*/true));
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    // Placing the key again restores its settings and brings it back after the step that made it
    // disappear.
    Place("k1", {{"pressMode", "pushToTalk"}});
    Event("keyDown", "k1");
    Settle(kApp, "k1");
    ASSERT_FALSE(Muted(kA, "chat"));
    end();
    Settle(kApp, "k1");
    // Checked before the clock moves: an early end does not wait for the release delay.
    EXPECT_TRUE(Muted(kA, "chat"));
    Event("keyUp", "k1");
    Elapse(kApp, "k1", kPastReleaseDelay);
    Settle(kApp, "k1");
    EXPECT_TRUE(Muted(kA, "chat")) << "its key-up changes nothing";
    // Neither the early end nor the late key-up may leave a release waiting, which could act on
    // the next step's hold.
    EXPECT_EQ(clock.PendingTasks(), 0u);
  }
}

TEST_F(AppKeyTest, TheLinkClosingGivesBackAHold) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat", /*muted=*/true));
  Place("k1", {{"pressMode", "pushToTalk"}});
  Event("keyDown", "k1");
  Settle(kApp, "k1");
  // Joins the link's thread, so the give-back has finished when the flag is read. Settling is
  // impossible here, as no connection is left to answer it. TearDown's own call then finds nothing
  // to join.
  CloseLink();
  EXPECT_TRUE(Muted(kA, "chat"));
}

// ---- Failing session operations -------------------------------------------

TEST_F(AppKeyTest, AFailingMuteIsLoggedWithItsCallBeforeTheAlert) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat"));
  Place("k1", json::object());
  // Set after the key is placed, so the failure meets the press and not the key's appearance.
  Sim().SetOperationFailure(PlatformOperation::SessionSetMute, E_ACCESSDENIED);
  Event("keyDown", "k1");
  Event("keyUp", "k1");
  const auto sent = Settle(kApp, "k1");
  // The code is E_ACCESSDENIED as set above, written in hexadecimal.
  const auto lines = LogLines(sent, "ISimpleAudioVolume::SetMute returned 0x80070005");
  ASSERT_EQ(lines.size(), 1u);
  const auto logged = std::find_if(sent.begin(), sent.end(), [](const std::string& text) {
    return text.find("ISimpleAudioVolume::SetMute") != std::string::npos;
  });
  const auto alert = std::find(sent.begin(), sent.end(), PluginMessages::ShowAlertText("k1"));
  EXPECT_LT(logged, alert);
  // Needed beside the order check: if no alert was sent, the search ends at the end of the list
  // and the comparison above would still hold.
  EXPECT_NE(alert, sent.end());
  EXPECT_FALSE(Muted(kA, "chat"));
  EXPECT_EQ(Face("k1", sent).back(), "live") << "the key keeps the app's real state";
}

TEST_F(AppKeyTest, AFailingListingAlertsAndAFailingReleaseIsRetried) {
  Sim().StartCapture(kA, Program("chat", 40, "voicechat", /*muted=*/true));
  Place("k1", {{"pressMode", "pushToTalk"}});
  // The press cannot learn the sessions' state, so it alerts once and starts no hold; the key-up
  // adds no second alert.
  Sim().SetOperationFailure(PlatformOperation::SessionGetMute, E_OUTOFMEMORY);
  Event("keyDown", "k1");
  Event("keyUp", "k1");
  EXPECT_EQ(Face("k1", Settle(kApp, "k1")), (std::vector<std::string>{"alert"}));
  Sim().SetOperationFailure(PlatformOperation::SessionGetMute, S_OK);

  Event("keyDown", "k1");
  Event("keyUp", "k1");
  Settle(kApp, "k1");
  // The key is up, but the clock has not moved, so the release is still waiting when muting starts
  // to fail.
  ASSERT_FALSE(Muted(kA, "chat"));
  Sim().SetOperationFailure(PlatformOperation::SessionSetMute, E_ACCESSDENIED);
  Elapse(kApp, "k1", kPastReleaseDelay);
  // The release came due and failed: the key shows the real state, then alerts, and the hold keeps
  // its claim for another try.
  EXPECT_EQ(Face("k1", Settle(kApp, "k1")), (std::vector<std::string>{"live", "alert"}));
  EXPECT_FALSE(Muted(kA, "chat"));
  Sim().SetOperationFailure(PlatformOperation::SessionSetMute, S_OK);
  Elapse(kApp, "k1", ToggleMuteAction::kRetryInterval);
  Settle(kApp, "k1");
  EXPECT_TRUE(Muted(kA, "chat")) << "the retry";
  // The retry that succeeds is the last one; nothing stays armed.
  EXPECT_EQ(clock.PendingTasks(), 0u);
}

TEST_F(AppKeyTest, ANewStreamThatCannotBeMutedAlerts) {
  Sim().StartCapture(kA, Program("chat#1", 40, "voicechat", /*muted=*/true));
  Place("k1", json::object());
  Sim().SetOperationFailure(PlatformOperation::SessionSetMute, E_ACCESSDENIED);
  Sim().StartCapture(kA, Program("chat#2", 40, "voicechat"));
  const auto sent = Settle(kApp, "k1");
  EXPECT_EQ(LogLines(sent, "ISimpleAudioVolume::SetMute").size(), 1u);
  // The refused stream stays live and makes the whole app live, so the key leaves "muted" after
  // the alert.
  EXPECT_EQ(Face("k1", sent), (std::vector<std::string>{"alert", "live"}));
}

// ---- The settings page's list of recording programs ------------------------

TEST_F(AppKeyTest, TheAppListNamesEachRecordingExecutableOnceSorted) {
  Sim().StartCapture(kA, Program("chat-a", 40, "voicechat", false, "Voice Chat"));
  Sim().StartCapture(kB, Program("chat-b", 40, "voicechat", false, "Voice Chat"));
  Sim().StartCapture(kA, Program("rec", 41, "recorder"));
  Sim().StartCapture(kB, Program("alpha", 43, "alpha", false, "Alpha Studio"));
  // No process id and no executable name: this session must not appear in the list.
  Sim().StartCapture(kB, Program("system", 0, ""));
  // Voicechat records on both microphones but is listed once. The recorder gave no display name,
  // so its executable stands in. The order ignores case: by bytes, "Voice Chat" would come before
  // "recorder".
  const json expected = {{"event", "getAppList"},
                         {"apps",
                          {{{"name", "Alpha Studio"}, {"executable", "alpha"}},
                           {{"name", "recorder"}, {"executable", "recorder"}},
                           {{"name", "Voice Chat"}, {"executable", "voicechat"}}}}};
  // The app key and the toggle key must give the same answer. Neither key is placed first: the
  // request alone is enough to get the list.
  for (const std::string& action : {kApp, ActionUUIDs::kToggle}) {
    SCOPED_TRACE(action);
    const std::string key = action == kApp ? "app-key" : "toggle-key";
    host.SendEvent(FakeHost::SendToPlugin(action, key, {{"event", "getAppList"}}));
    talk.ExpectCreatedOnFirstUse(action, key);
    const json reply = json::parse(talk.Next());
    EXPECT_EQ(reply.value("event", ""), "sendToPropertyInspector");
    EXPECT_EQ(reply["payload"], expected);
  }
}

// Sandboxed programs report the process id inside their own namespace, so two
// programs may share one: each session's program is its own, the list names
// both and each key mutes its own program alone.
TEST_F(AppKeyTest, TwoProgramsSharingAProcessIdAreTwoAppsMutedApart) {
  Sim().StartCapture(kA, Program("chat", 2, "voicechat"));
  // The same process id as the line above and another executable, so a lookup by id alone would
  // merge the two.
  Sim().StartCapture(kA, Program("rec", 2, "recorder"));
  host.SendEvent(FakeHost::SendToPlugin(kApp, "chat-key", {{"event", "getAppList"}}));
  talk.ExpectCreatedOnFirstUse(kApp, "chat-key");
  EXPECT_EQ(json::parse(talk.Next())["payload"]["apps"],
            (json{{{"name", "recorder"}, {"executable", "recorder"}},
                  {{"name", "voicechat"}, {"executable", "voicechat"}}}));
  EXPECT_EQ(Place("chat-key", {}), (std::vector<std::string>{"live"}));
  EXPECT_EQ(Place("rec-key", {{"appName", "recorder"}}), (std::vector<std::string>{"live"}));
  Event("keyDown", "chat-key");
  Event("keyUp", "chat-key");
  EXPECT_EQ(FaceAfterSettling("chat-key"), (std::vector<std::string>{"muted"}));
  EXPECT_TRUE(Sim().SessionMuted(kA, "chat"));
  // The press on the other key must not reach this session, although both share process id 2 and
  // Mic A.
  EXPECT_FALSE(Sim().SessionMuted(kA, "rec"));
  EXPECT_EQ(FaceAfterSettling("rec-key"), (std::vector<std::string>{}));
}

}  // namespace
