// The real executable under the fake host, with the simulated audio system
// started from scenario.json. Every check compares the exact texts that the
// plug-in sends. HUSHKEY_E2E_HOST=opendeck runs them all with the host
// speaking like OpenDeck (tools/fakehost/HostProfile.h), which must then
// decode every message of the plug-in.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "support/EndToEnd.h"
#include "support/HostConversation.h"
#include "support/PluginMessages.h"
#include "support/WavFiles.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/HostProfile.h"
#include "tools/fakehost/PluginLaunch.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

using EndToEnd::kMute;
using EndToEnd::kTimeout;
using EndToEnd::kToggle;
using EndToEnd::kUnmute;
const std::string kMicA = "{0.0.1.00000000}.{a1}";    // not muted
const std::string kMicB = "{0.0.1.00000000}.{b2}";    // muted
const std::string kLineIn = "{0.0.1.00000000}.{c3}";  // no endpoint volume

using PluginMessages::CreatedText;
using PluginMessages::LogText;
// Bound to the function itself, so `setState("k1", 0)` only builds the expected text of a message;
// it sends nothing to the plug-in.
const auto& setState = PluginMessages::SetStateText;
const auto& showAlert = PluginMessages::ShowAlertText;

// The host that the run speaks like.
HostProfile RunHost() {
  // An unset variable selects "streamdeck". A variable that is set is looked up as it stands, even
  // when it is empty.
  const char* name = std::getenv("HUSHKEY_E2E_HOST");
  const auto named = HostProfile::Named(name != nullptr ? name : "streamdeck");
  if (!named) {
    std::fprintf(stderr, "HUSHKEY_E2E_HOST=%s: not a host profile\n", name);
    // Ends the whole test program instead of failing one test: the fixture calls this from its
    // member initialisers, before SetUp could report anything, and a mistyped profile would spoil
    // every test of the run alike.
    std::abort();
  }
  return *named;
}

// Starts from the fake host's default options and lets the profile change them, so a setting that
// the profile leaves alone keeps its default.
FakeHost::Options HostOptions() {
  FakeHost::Options options;
  RunHost().Configure(options);
  return options;
}

// One plug-in process, one host and one scratch folder for each test. The simulated endpoints live
// in the plug-in's process, so a microphone muted by one test is back in its scenario state for
// the next. A test sends events through Send() or the host and takes the answers one by one, in
// order of arrival, with talk.Next(); a message that a test leaves unread is what its next check
// will see.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, the test name keeps tests of one run apart. A
    // parameterised test's name holds a slash, e.g.
    // "ReleaseChangesTheEndpointAndTheKeyFollows/muteMutes", so the folder can be nested one level
    // deeper; create_directories below makes the levels in between.
    scratch = std::filesystem::temp_directory_path() /
              fmt::format("hushkey-e2e-{}-{}", ::getpid(),
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same process id, and copy_file fails
    // when its target already exists.
    std::filesystem::remove_all(scratch);
    // Inside a bundle folder, so that the sounds are looked for there.
    const auto bin = scratch / "com.velquist.hushkey.sdPlugin" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(HUSHKEY_EXECUTABLE, bin / "hushkey");
    // The bundle's language files, which the plug-in reads its texts from.
    for (const char* file : {"en.json", "de.json"}) {
      std::filesystem::copy_file(std::filesystem::path(HUSHKEY_BUNDLE_SOURCE) / file,
                                 bin.parent_path() / file);
    }
    // Set before the start because the path goes into the plug-in's environment. Nothing creates
    // the file here; reading it while it is absent just yields no lines.
    soundLog = scratch / "sounds.log";

    // The host is a member and so exists before SetUp runs, which makes its port known here. The
    // language and the scenario are handed over at this moment: a derived fixture has to choose
    // its language in its constructor, as a change after this call reaches nobody.
    plugin = std::make_unique<PluginProcess>(
        HostCommandLine((bin / "hushkey").string(), host.Port(), PluginId(bin / "hushkey"),
                        profile.InfoJson(language)),
        std::map<std::string, std::string>{{"HUSHKEY_AUDIO_SCENARIO", ScenarioPath()},
                                           {"HUSHKEY_SOUND_LOG", soundLog.string()}});
    ASSERT_TRUE(host.WaitForConnection(kTimeout));
    // Takes the registration off the queue, so the first Next() of a test body returns an answer
    // to the test's own events.
    ASSERT_EQ(talk.Next(),
              R"({"event":"registerPlugin","uuid":")" + PluginId(bin / "hushkey") + R"("})");
  }

  // The id the host starts the plug-in with: OpenDeck's is the folder's name.
  std::string PluginId(const std::filesystem::path& exe) const {
    // OpenDeck's id is derived from the path of the executable, which is why the copy has to lie
    // in a folder with the bundle's name before the process starts.
    return profile.IsOpenDeck() ? profile.PluginId(exe.string()) : EndToEnd::kPluginUuid;
  }

  // The scenario the plug-in starts with; called once the scratch folder exists.
  virtual std::string ScenarioPath() { return HUSHKEY_E2E_SCENARIO; }

  void TearDown() override {
    // The process must end by itself with code 0 within the timeout, so a crash late in a test
    // fails that test even when all its messages were right. The checks here are EXPECTs so that
    // the scratch folder is removed in any case.
    EXPECT_EQ(EndPlugin(host, *plugin, profile, false, kTimeout), std::optional<int>(0));
    // Asked after the plug-in was told to end, so that messages sent up to then are covered too.
    EXPECT_EQ(host.Refusals(), std::vector<std::string>{})
        << profile.Name() << " would not decode these messages";
    std::filesystem::remove_all(scratch);
  }

  // The settings travel with the event, so a test passes the same "deviceID" for the key-down and
  // the key-up as it did when the key appeared.
  void Send(const std::string& event, const std::string& action, const std::string& context,
            const json& settings) {
    host.SendEvent(FakeHost::KeyEvent(event, action, context, settings));
  }

  // The sound files that the plug-in asked for, by file name.
  std::vector<std::string> Sounds() const {
    // Suits tests whose bundle folder holds no WAV files: a sound is then logged as a path, e.g.
    // ".../com.velquist.hushkey.sdPlugin/mute.wav", which gives "mute.wav". With the files in
    // place the log holds "memory:" lines instead, which SoundTest::Played() reads.
    std::vector<std::string> names;
    std::ifstream log(soundLog);
    for (std::string line; std::getline(log, line);) {
      // Makes the folder check and the search for the last slash work for paths with backslashes
      // as well.
      std::replace(line.begin(), line.end(), '\\', '/');
      EXPECT_NE(line.find("com.velquist.hushkey.sdPlugin/"), std::string::npos) << line;
      names.push_back(line.substr(line.find_last_of('/') + 1));
    }
    return names;
  }

  // The host's user-interface language, handed to the plug-in at start.
  std::string language = "en";
  const HostProfile profile = RunHost();
  // The order of these members matters: `talk` refers to `host` and is declared after it.
  // Destruction runs backwards, so the conversation and the process are gone before the host they
  // use.
  FakeHost host{HostOptions()};
  std::unique_ptr<PluginProcess> plugin;
  std::filesystem::path scratch;
  std::filesystem::path soundLog;
  HostConversation talk{host};
};

// The number at the end of Appear is the expected state, and its meaning depends on the action. A
// Mute or Unmute key shows 1 while its wish is still open and 0 once the microphone is as wanted;
// a Toggle key shows 1 for a live microphone and 0 for a muted one. Hence Unmute on the muted B
// gives 1, but Toggle on the same B gives 0.
TEST_F(PluginTest, NewKeyShowsItsStateTwice) {
  talk.Appear(kMute, "k1", {{"deviceID", kMicA}}, 1);
  talk.Appear(kUnmute, "k2", {{"deviceID", kMicB}}, 1);
  talk.Appear(kToggle, "k3", {{"deviceID", kMicB}}, 0);
  talk.ExpectNothingBefore(kMute, "k1");
}

// `sound` does double duty: it is the expected feedback and also tells the test which way the flag
// went, since "mute.wav" stands for a microphone that ends muted.
struct ReleaseCase {
  std::string action;
  std::string device;
  int stateBefore;
  int stateAfter;
  std::string sound;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failing case is printed as raw bytes.
void PrintTo(const ReleaseCase& c, std::ostream* out) {
  *out << c.action << " on " << c.device << ": state " << c.stateBefore << " -> " << c.stateAfter
       << ", " << c.sound;
}

// PluginTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReleaseTest : public PluginTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Traced for Mute on A: the key appears with 1, the release mutes the microphone, the key gets 0,
// "mute.wav" is logged, and a fresh Toggle key shows 0 for muted. For Toggle on B it is 0, then 1,
// "unmute.wav", and the fresh key shows 1.
TEST_P(ReleaseTest, ReleaseChangesTheEndpointAndTheKeyFollows) {
  const ReleaseCase& c = GetParam();
  talk.Appear(c.action, "k1", {{"deviceID", c.device}}, c.stateBefore);
  // No answer is expected to the key-down: an alert or log line it caused would be what Next()
  // returns below in place of the state.
  Send("keyDown", c.action, "k1", {{"deviceID", c.device}});
  Send("keyUp", c.action, "k1", {{"deviceID", c.device}});
  // The new state comes from the endpoint's own notification.
  EXPECT_EQ(talk.Next(), setState("k1", c.stateAfter));
  // There is no wait here, so the sound has to be in the log by the time the state message
  // arrives. Comparing the whole list also catches a sound played twice.
  EXPECT_EQ(Sounds(), std::vector<std::string>{c.sound});
  // The endpoint really changed: a key appearing anew shows it.
  talk.Appear(kToggle, "probe", {{"deviceID", c.device}}, c.sound == "mute.wav" ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Actions, ReleaseTest,
                         ::testing::Values(ReleaseCase{kMute, kMicA, 1, 0, "mute.wav"},
                                           ReleaseCase{kUnmute, kMicB, 1, 0, "unmute.wav"},
                                           ReleaseCase{kToggle, kMicA, 1, 0, "mute.wav"},
                                           ReleaseCase{kToggle, kMicB, 0, 1, "unmute.wav"}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                           // Takes the part after the last dot, so "com.velquist.hushkey.mute"
                           // becomes "muteMutes". Toggle occurs twice, and the ending from the
                           // sound keeps its two names different, as GoogleTest demands unique
                           // names made of letters, digits and underscores.
                           return info.param.action.substr(info.param.action.rfind('.') + 1) +
                                  (info.param.sound == "mute.wav" ? "Mutes" : "Unmutes");
                         });

// Both keys start at 0, their wish already fulfilled: B is muted and A is live. A press then has
// nothing to change, so neither a state, an alert nor a sound may follow.
TEST_F(PluginTest, ReleaseInTheWantedStateDoesNothing) {
  talk.Appear(kMute, "k1", {{"deviceID", kMicB}}, 0);
  talk.Appear(kUnmute, "k2", {{"deviceID", kMicA}}, 0);
  for (const auto& [action, context, device] :
       {std::tuple{kMute, "k1", kMicB}, std::tuple{kUnmute, "k2", kMicA}}) {
    Send("keyDown", action, context, {{"deviceID", device}});
    Send("keyUp", action, context, {{"deviceID", device}});
  }
  talk.ExpectNothingBefore(kMute, "k1");
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(PluginTest, NoSoundWhenFeedbackSoundsAreOff) {
  const json settings = {{"deviceID", kMicA}, {"feedbackSounds", false}};
  talk.Appear(kToggle, "k1", settings, 1);
  // Sent without a key-down before it: outside push-to-talk the release alone flips the
  // microphone.
  Send("keyUp", kToggle, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_TRUE(Sounds().empty());
}

// A key on a device it cannot control: the unavailable face at "willAppear"
// and no state, and "showAlert" for every key-down and key-up that touches
// the endpoint.
struct UnusableDeviceCase {
  // The alert at key-down is expected for push-to-talk alone, because there the press already
  // touches the endpoint; the other keys act at the release.
  std::string name;
  std::string action;
  json settings;  // "deviceID" is added per device
  bool alertsAtKeyDown;
};

void PrintTo(const UnusableDeviceCase& c, std::ostream* out) { *out << c.name; }

class UnusableDeviceTest : public PluginTest,
                           public ::testing::WithParamInterface<UnusableDeviceCase> {};

TEST_P(UnusableDeviceTest, EveryPressShowsAnAlert) {
  const UnusableDeviceCase& c = GetParam();
  // Empty, unknown, and an endpoint without volume control, each with the
  // failure that the log line beside every alert names.
  const std::vector<std::string> devices = {"", "{0.0.1.00000000}.{unknown}", kLineIn};
  // Runs parallel to `devices`: entry i is the failure expected for device i, so both lists have
  // to be extended together.
  const std::vector<std::string> failures = {PluginMessages::kNoSuchEndpoint,
                                             PluginMessages::kNoSuchEndpoint,
                                             PluginMessages::kNoVolumeControl};
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string context = fmt::format("k{}", i);
    // A fresh copy for each device, since the parameter is shared and constant. The context is new
    // as well, so no key carries over anything from the device before.
    json settings = c.settings;
    settings["deviceID"] = devices[i];
    Send("willAppear", c.action, context, settings);
    talk.ExpectCreatedOnFirstUse(c.action, context);
    EXPECT_EQ(talk.Next(), PluginMessages::SetImageText(context, UnavailableKeyImage()));
    // Pressed twice to show that the failure is reported again and not just the first time. Two
    // presses give eight messages with push-to-talk (log line and alert, at key-down and at
    // key-up) and four without.
    for (int press = 0; press < 2; ++press) {
      Send("keyDown", c.action, context, settings);
      if (c.alertsAtKeyDown) {
        // The log line with the reason comes before the alert; swapping the two in the plug-in
        // would fail here.
        EXPECT_EQ(talk.Next(), PluginMessages::DeviceFailureText(context, failures[i]));
        EXPECT_EQ(talk.Next(), showAlert(context)) << "key-down, device '" << devices[i] << "'";
      }
      Send("keyUp", c.action, context, settings);
      EXPECT_EQ(talk.Next(), PluginMessages::DeviceFailureText(context, failures[i]));
      EXPECT_EQ(talk.Next(), showAlert(context)) << "key-up, device '" << devices[i] << "'";
    }
  }
  talk.ExpectNothingBefore(c.action, "k0");
  EXPECT_TRUE(Sounds().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UnusableDeviceTest,
    ::testing::Values(UnusableDeviceCase{"Mute", kMute, json::object(), false},
                      UnusableDeviceCase{"Unmute", kUnmute, json::object(), false},
                      UnusableDeviceCase{"Toggle", kToggle, json::object(), false},
                      UnusableDeviceCase{"TogglePushToTalk", kToggle, {{"ptt", true}}, true}),
    [](const ::testing::TestParamInfo<UnusableDeviceCase>& info) { return info.param.name; });

// Push-to-talk on a muted microphone: the press opens it, and the release closes it again after a
// delay, so that the last words are not cut off.
TEST_F(PluginTest, PushToTalkLongPressOnAMutedMicrophoneMutesAgainAfterRelease) {
  const json settings = {{"deviceID", kMicB}, {"ptt", true}};
  talk.Appear(kToggle, "k1", settings, 0);
  Send("keyDown", kToggle, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  std::this_thread::sleep_for(600ms);  // a long press: held for 500 ms or more
  // Taken before the key-up is sent. The way to the plug-in and back can then only lengthen the
  // measured gap, so a correct delay of 250 ms can't fail the check through timing.
  const auto released = std::chrono::steady_clock::now();
  Send("keyUp", kToggle, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_GE(talk.Last().at - released, 250ms);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"unmute.wav", "mute.wav"}));
}

// The key-up follows at once, far below the 500 ms of a long press, so the press counts as a tap:
// the microphone opened at key-down stays open.
TEST_F(PluginTest, PushToTalkTapLeavesTheMicrophoneUnmuted) {
  const json settings = {{"deviceID", kMicB}, {"ptt", true}};
  talk.Appear(kToggle, "k1", settings, 0);
  Send("keyDown", kToggle, "k1", settings);
  Send("keyUp", kToggle, "k1", settings);
  // One from the tap's own report, one from the unmute notification.
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  // Sent by hand and not through Appear, because the context is already known: a key that appears
  // again gets a single state and no creation line.
  Send("willAppear", kToggle, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  EXPECT_EQ(Sounds(), std::vector<std::string>{"unmute.wav"});
}

// The mirror image on a live microphone: a long press silences it while the key is held. The hold
// of 600 ms again lies above the 500 ms limit; a shorter one would count as a tap and leave the
// microphone muted.
TEST_F(PluginTest, PushToTalkLongPressOnAnUnmutedMicrophoneUnmutesAtRelease) {
  const json settings = {{"deviceID", kMicA}, {"ptt", true}};
  talk.Appear(kToggle, "k1", settings, 1);
  Send("keyDown", kToggle, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  std::this_thread::sleep_for(600ms);
  Send("keyUp", kToggle, "k1", settings);
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"mute.wav", "unmute.wav"}));
}

TEST_F(PluginTest, DeviceListReply) {
  talk.Appear(kMute, "k1", {{"deviceID", kMicA}}, 1);
  host.SendEvent(FakeHost::SendToPlugin(kMute, "k1", {{"event", "getDeviceList"}}));
  // Compared letter by letter, which relies on the JSON library writing object members in
  // alphabetical order, not in the order they were set. A default that does not exist is an empty
  // string, and a disabled endpoint or one without an interface name is still listed. The
  // delimiter j is needed because the text itself contains a parenthesis followed by a quote, as
  // in "(Deck Audio)", which would end a plain raw string.
  const std::string expected =
      R"j({"action":"com.velquist.hushkey.mute","context":"k1","event":"sendToPropertyInspector","payload":{)j"
      R"j("defaultDevices":{"com.velquist.calmline.deviceIds.communicationsInput":"{0.0.1.00000000}.{b2}",)j"
      R"j("com.velquist.calmline.deviceIds.communicationsOutput":"",)j"
      R"j("com.velquist.calmline.deviceIds.defaultInput":"{0.0.1.00000000}.{a1}",)j"
      R"j("com.velquist.calmline.deviceIds.defaultOutput":"{0.0.0.00000000}.{e5}"},)j"
      R"j("event":"getDeviceList",)j"
      R"j("inputDevices":{)j"
      R"j("{0.0.1.00000000}.{a1}":{"displayName":"Headset Microphone (Deck Audio)","endpointName":"Headset Microphone","id":"{0.0.1.00000000}.{a1}","interfaceName":"Deck Audio","state":"connected"},)j"
      R"j("{0.0.1.00000000}.{b2}":{"displayName":"Desk Microphone (USB Mic)","endpointName":"Desk Microphone","id":"{0.0.1.00000000}.{b2}","interfaceName":"USB Mic","state":"connected"},)j"
      R"j("{0.0.1.00000000}.{c3}":{"displayName":"Line In (Dock)","endpointName":"Line In","id":"{0.0.1.00000000}.{c3}","interfaceName":"Dock","state":"connected"},)j"
      R"j("{0.0.1.00000000}.{d4}":{"displayName":"Webcam Microphone","endpointName":"Microphone","id":"{0.0.1.00000000}.{d4}","interfaceName":"","state":"device_disabled"}},)j"
      R"j("outputDevices":{)j"
      R"j("{0.0.0.00000000}.{e5}":{"displayName":"Speakers (Deck Audio)","endpointName":"Speakers","id":"{0.0.0.00000000}.{e5}","interfaceName":"Deck Audio","state":"connected"},)j"
      R"j("{0.0.0.00000000}.{f6}":{"displayName":"Headphones (Dock)","endpointName":"Headphones","id":"{0.0.0.00000000}.{f6}","interfaceName":"Dock","state":"device_present_no_connection"}}}})j";
  EXPECT_EQ(talk.Next(), expected);

  // Other requests are not answered.
  for (const json& payload :
       {json{{"event", "getSettings"}}, json{{"event", 7}}, json::object(), json::array({1})}) {
    // In turn: another event name, an event that is not a string, no event at all, and a payload
    // that is an array instead of an object. None may bring an answer or break the link.
    host.SendEvent(FakeHost::SendToPlugin(kMute, "k1", payload));
  }
  talk.ExpectNothingBefore(kMute, "k1");
}

TEST_F(PluginTest, UnknownActionIsLoggedEveryTime) {
  // Differs from the Mute action's identifier in the capital M alone.
  const std::string uuid = "com.velquist.hushkey.Mute";  // letter case counts
  // The second round expects the same three lines, creation line included: a failed creation is
  // not remembered, so each event for the context tries anew.
  for (int i = 0; i < 2; ++i) {
    Send("keyDown", uuid, "kx", {{"deviceID", kMicA}});
    EXPECT_EQ(talk.Next(), CreatedText(uuid, "kx"));
    EXPECT_EQ(talk.Next(),
              LogText("QuellonStreamDeckPlugin.cpp: Didn't recognize action '" + uuid + "'"));
    EXPECT_EQ(talk.Next(), LogText("ESDPlugin.cpp: No action for keydown - " + uuid + " kx"));
  }
}

TEST_F(PluginTest, BadMessagesAreDroppedAndTheLinkStaysUp) {
  talk.Appear(kMute, "k1", {{"deviceID", kMicA}}, 1);
  // The error number in the expected line is the JSON library's own for a syntax error, so the
  // text depends on that library.
  host.SendText("this is not JSON");
  EXPECT_EQ(talk.Next(), LogText("ESDInboundDispatch.cpp: Dropped an inbound message that is "
                                 "not JSON (JSON library error 101)"));
  // Valid JSON but not an object. Unlike the broken text before, it is dropped without a log line;
  // one would show up in the check below.
  host.SendText("[1,2,3]");
  // A valid release, but as a binary frame: ignored, so nothing is muted.
  host.SendBinary(FakeHost::KeyEvent("keyUp", kMute, "k1", {{"deviceID", kMicA}}).dump());
  talk.ExpectNothingBefore(kMute, "k1");
  EXPECT_TRUE(Sounds().empty());
  talk.Appear(kToggle, "probe", {{"deviceID", kMicA}}, 1);  // still not muted
}

// The dial: the host's dial events, the strip's exact texts, in English and
// in German from the bundle's language file.
struct DialAppearanceCase {
  // `value` also tells the test whether the microphone starts live: "100 %" is the text of a live
  // one, and a muted one shows the word for muted instead. The entries of `triggers` are read by
  // position, so their order counts.
  std::string language;
  std::string device;
  std::string title;
  std::string value;
  std::string icon;
  std::vector<std::string> triggers;  // push, rotate, touch
};

class DialAppearanceTest : public PluginTest,
                           public ::testing::WithParamInterface<DialAppearanceCase> {
 protected:
  // Has to happen in the constructor: PluginTest::SetUp starts the process with this language, and
  // GetParam() is already valid here.
  DialAppearanceTest() { language = GetParam().language; }
};

// Uses the host's dial events directly, since a dial answers its appearance with four messages of
// its own: the creation line, the layout, the trigger descriptions and the strip's first content,
// in this order.
TEST_P(DialAppearanceTest, ShowsLayoutTriggerDescriptionAndStripThenTurnsAndPresses) {
  const DialAppearanceCase& c = GetParam();
  const std::string& dial = ActionUUIDs::kDial;
  const json settings = {{"deviceID", c.device}, {"step", 10}};
  host.SendEvent(FakeHost::DialEvent("willAppear", dial, "d1", settings));
  EXPECT_EQ(talk.Next(), CreatedText(dial, "d1"));
  EXPECT_EQ(talk.Next(),
            R"({"context":"d1","event":"setFeedbackLayout","payload":{"layout":"$B1"}})");
  EXPECT_EQ(talk.Next(),
            json({{"context", "d1"},
                  {"event", "setTriggerDescription"},
                  {"payload",
                   {{"push", c.triggers[0]}, {"rotate", c.triggers[1]}, {"touch", c.triggers[2]}}}})
                .dump());
  // The strip's messages are parsed and not compared as text, because the icon is a long data URI
  // of which the test checks just the beginning.
  const json first = json::parse(talk.Next());
  EXPECT_EQ(first["event"], "setFeedback");
  EXPECT_EQ(first["payload"]["title"], c.title);
  EXPECT_EQ(first["payload"]["value"], c.value);
  // The full level in both cases, although B is muted: the bar shows the level whatever the mute
  // flag says.
  EXPECT_EQ(first["payload"]["indicator"], 100);
  EXPECT_EQ(first["payload"]["icon"].get<std::string>().rfind(c.icon, 0), 0u)
      << first["payload"]["icon"].get<std::string>().substr(0, 40);

  // Three ticks to the left at a step of 10 make -30, so the level goes from 100 to 70.
  host.SendEvent(FakeHost::DialEvent("dialRotate", dial, "d1", settings, {{"ticks", -3}}));
  const json turned = json::parse(talk.Next());
  EXPECT_EQ(turned["payload"]["indicator"], 70);
  // On the live microphone the text follows the level, "100 %" to "70 %". On the muted one it
  // stays "Stumm" while the bar still moves.
  EXPECT_EQ(turned["payload"]["value"], c.value == "100 %" ? "70 %" : c.value);
  EXPECT_EQ(turned["payload"]["icon"], first["payload"]["icon"]) << "the mute flag is unchanged";

  host.SendEvent(FakeHost::DialEvent("dialDown", dial, "d1", settings));
  host.SendEvent(FakeHost::DialEvent("dialUp", dial, "d1", settings));
  // One strip update is read for the press and release together. The level stays at 70 and the
  // icon changes, so the press touched the flag and nothing else.
  const json pressed = json::parse(talk.Next());
  EXPECT_EQ(pressed["payload"]["indicator"], 70);
  EXPECT_NE(pressed["payload"]["icon"], first["payload"]["icon"]) << "the mute flag flipped";
  EXPECT_EQ(Sounds(), std::vector<std::string>{c.value == "100 %" ? "mute.wav" : "unmute.wav"});
}

// A PNG data URI starts with the PNG signature's base64.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo";

// Two runs cover both languages and both starting flags: English on the live A, German on the
// muted B.
INSTANTIATE_TEST_SUITE_P(
    Languages, DialAppearanceTest,
    ::testing::Values(DialAppearanceCase{"en",
                                         kMicA,
                                         "Headset Microphone",
                                         "100 %",
                                         kPng,
                                         {"Mute or unmute", "Level", "Mute or unmute"}},
                      DialAppearanceCase{"de",
                                         kMicB,
                                         "Desk Microphone",
                                         "Stumm",
                                         kPng,
                                         {"Stumm schalten oder aufheben", "Pegel",
                                          "Stumm schalten oder aufheben"}}),
    [](const ::testing::TestParamInfo<DialAppearanceCase>& info) {
      return info.param.language == "de" ? std::string("German") : std::string("English");
    });

// Keys with the bundle's two sounds in place: what is played comes from
// memory, scaled to the key's volume.
class SoundTest : public PluginTest {
 protected:
  void SetUp() override {
    // Comes first, as it empties and creates the folder that the files go into. The plug-in is
    // therefore already running when the sounds are written, and the tests rely on it reading them
    // later than at its start.
    PluginTest::SetUp();
    const auto folder = scratch / "com.velquist.hushkey.sdPlugin";
    WavFiles::Write((folder / "mute.wav").string(), bundledMute);
    WavFiles::Write((folder / "unmute.wav").string(), WavFiles::Pcm(16, {2000, -2000}));
  }

  // The sounds played from memory, oldest first.
  std::vector<std::vector<char>> Played() const {
    // A line is "memory:" followed by the bytes in hexadecimal, two digits each: "memory:5249"
    // gives 0x52 and 0x49. Reading starts at 7, the length of the prefix, and the loop condition
    // keeps substr from starting a pair that has just one digit.
    std::vector<std::vector<char>> played;
    std::ifstream log(soundLog);
    for (std::string line; std::getline(log, line);) {
      // Cut to 80 characters because a line holds a whole sound and would flood the failure
      // message.
      EXPECT_EQ(line.rfind("memory:", 0), 0u) << line.substr(0, 80);
      std::vector<char> bytes;
      for (std::size_t i = 7; i + 1 < line.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
      }
      played.push_back(std::move(bytes));
    }
    return played;
  }

  // Mutes Mic A with a Mute key of these settings.
  void Release(const json& sound) {
    // Returns without reading any answer. The caller does that, since a sound that can't be used
    // puts a log line before the state.
    json settings = sound;
    settings["deviceID"] = kMicA;
    talk.Appear(kMute, "k1", settings, 1);
    Send("keyUp", kMute, "k1", settings);
  }

  const std::vector<char> bundledMute = WavFiles::Pcm(16, {1000, -1000, 30000});
};

// At half volume the samples 1000, -1000 and 30000 are played as 500, -500 and 15000; the file in
// the bundle folder keeps its own values.
TEST_F(SoundTest, VolumeScalesTheBundledSound) {
  Release({{"feedbackVolume", 50}});
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  const auto played = Played();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(WavFiles::Samples(played[0], 16), (std::vector<int32_t>{500, -500, 15000}));
}

// The bytes played are the bytes of the file, 8-bit samples included. The missing unmute sound
// brings no log line, because muting never needs it: the first answer is the state.
TEST_F(SoundTest, CustomSoundIsPlayedAsItIs) {
  const std::string custom = (scratch / "my-mute.wav").string();
  const std::vector<char> wav = WavFiles::Pcm(8, {10, 250});
  WavFiles::Write(custom, wav);
  Release({{"muteSound", custom}, {"unmuteSound", "/no/such/file.wav"}});
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_EQ(Played(), std::vector<std::vector<char>>{wav});
}

// A sound asked for by the settings page is played even with feedback sounds off, and at the key's
// volume. "loud" names no sound and is ignored, so three requests leave two sounds: the unmute
// sound halved from 2000 to 1000, then the mute sound.
TEST_F(SoundTest, SettingsPageTriesASoundOut) {
  const json settings = {{"deviceID", kMicA}, {"feedbackSounds", false}, {"feedbackVolume", 50}};
  talk.Appear(kMute, "k1", settings, 1);
  for (const char* sound : {"unmute", "loud", "mute"}) {
    host.SendEvent(FakeHost::SendToPlugin(kMute, "k1", {{"event", "playSound"}, {"sound", sound}}));
  }
  // Also orders the test: the requests went out earlier on the same link, so they have been
  // received before the log is read.
  talk.ExpectNothingBefore(kMute, "k1");
  const auto played = Played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(WavFiles::Samples(played[0], 16), (std::vector<int32_t>{1000, -1000}));
  EXPECT_EQ(WavFiles::Samples(played[1], 16), (std::vector<int32_t>{500, -500, 15000}));
}

struct BadSoundCase {
  std::string name;
  std::string file;  // under the scratch folder, made by the test; or an absolute path
  // Empty means that the test writes no file: `file` is then used as it stands, or made as a
  // folder when it is "folder.wav".
  std::vector<char> content;
  std::string reason;
};

class BadSoundTest : public SoundTest, public ::testing::WithParamInterface<BadSoundCase> {};

// An unusable custom sound does not cost the user the feedback: the bundled sound takes its place,
// one log line gives the reason, and the microphone is muted all the same.
TEST_P(BadSoundTest, BundledSoundPlaysAndOneLineSaysWhy) {
  const BadSoundCase& c = GetParam();
  std::string path = c.file;
  if (!c.content.empty()) {
    path = (scratch / c.file).string();
    WavFiles::Write(path, c.content);
  } else if (c.file == "folder.wav") {
    path = (scratch / c.file).string();
    std::filesystem::create_directories(path);
  }
  // No volume is given, so the bundled sound has to come out unscaled, byte for byte as it was
  // written.
  Release({{"muteSound", path}});
  EXPECT_EQ(talk.Next(), LogText("FeedbackSound.cpp: Custom sound '" + path + "' not played (" +
                                 c.reason + "); playing the bundled one"));
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_EQ(Played(), std::vector<std::vector<char>>{bundledMute});
}

// The large file has 1,100,000 samples of two bytes, about 2.2 million bytes, which lies above 2
// MB by either way of counting. The relative path is passed on unchanged and turned down for not
// being absolute.
INSTANTIATE_TEST_SUITE_P(
    Files, BadSoundTest,
    ::testing::Values(
        BadSoundCase{"Missing", "/no/such/sound.wav", {}, "the file is missing"},
        BadSoundCase{"Relative", "sounds/off.wav", {}, "not an absolute path"},
        BadSoundCase{"Folder", "folder.wav", {}, "not a regular file"},
        BadSoundCase{"NotWav", "text.wav", {'n', 'o', 't', ' ', 'w', 'a', 'v'}, "not a WAV file"},
        BadSoundCase{"FloatSamples", "float.wav", WavFiles::Pcm(32, {1}, 3), "not PCM audio"},
        BadSoundCase{"TooLarge", "big.wav", WavFiles::Pcm(16, std::vector<int32_t>(1100000, 1)),
                     "larger than 2 MB"}),
    [](const ::testing::TestParamInfo<BadSoundCase>& info) { return info.param.name; });

// The resident set of a process in KiB, or -1.
long ResidentKiB(pid_t pid) {
  // Linux only. The line reads like "VmRSS:   1234 kB"; stol skips the blanks after the six
  // characters of the label and stops at the unit. A process that is gone has no such file, which
  // gives -1.
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

TEST_F(PluginTest, KeysThatDisappearedGetNothing) {
  constexpr int kCycles = 1000;
  talk.Appear(kToggle, "live", {{"deviceID", kMicA}}, 1);
  talk.Appear(kMute, "probe", {{"deviceID", kMicA}}, 1);
  const auto cycle = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string context = fmt::format("gone-{}", i);
      talk.Appear(kMute, context, {{"deviceID", kMicA}}, 1);
      Send("willDisappear", kMute, context, {{"deviceID", kMicA}});
    }
    // Waits until the plug-in has worked through the batch, so that the memory read afterwards
    // includes all of its cycles.
    talk.ExpectNothingBefore(kMute, "probe");
  };
  cycle(0, 100);  // the allocator's pools are warm
  const long before = ResidentKiB(plugin->Pid());
  cycle(100, kCycles);
  const long after = ResidentKiB(plugin->Pid());
  // Printed for the reader and not checked. It spreads the growth over the 900 cycles after the
  // warm-up: 90 KiB more would show as 102 bytes per cycle.
  std::printf(
      "[ figure ] resident set per appear/disappear cycle: %.0f bytes (%ld KiB -> %ld KiB)\n",
      (after - before) * 1024.0 / (kCycles - 100), before, after);

  // Mutes the microphone that all the vanished keys had been bound to. One still listening would
  // add a state of its own to the two expected. These are compared as a set because the order in
  // which the two live keys hear of the change is open.
  Send("keyUp", kToggle, "live", {{"deviceID", kMicA}});
  const std::set<std::string> shown = {talk.Next(), talk.Next()};
  EXPECT_EQ(shown, (std::set<std::string>{setState("live", 0), setState("probe", 0)}));
  talk.ExpectNothingBefore(kMute, "probe");

  // One that appears again is shown as ever: one state, no creation line.
  Send("willAppear", kMute, "gone-7", {{"deviceID", kMicA}});
  // The microphone is muted by now, so the Mute key shows 0 and not the 1 it had at its first
  // appearance.
  EXPECT_EQ(talk.Next(), setState("gone-7", 0));
  talk.ExpectNothingBefore(kMute, "probe");
}

// scenario.json with a timeline: the headset microphone {a1}, also the
// console default, is removed at 2 s and added back (and made the default
// again) at 3 s; a microphone that no key could find arrives at 3.5 s.
class TimelineTest : public PluginTest {
 protected:
  static constexpr const char* kLate = "{0.0.1.00000000}.{late}";

  // Called by SetUp once the scratch folder exists and before the process starts. The endpoints
  // are those of the shared scenario; its timeline, if it has one, is replaced.
  std::string ScenarioPath() override {
    std::ifstream base(HUSHKEY_E2E_SCENARIO);
    json scenario = json::parse(base);
    // Two steps share 3000 ms: the endpoint is added first and then made the default, as the
    // default names it. The late microphone starts muted, which is why its Mute key ends at 0.
    scenario["timeline"] = json::array({
        {{"afterMs", 2000}, {"do", "remove"}, {"id", kMicA}},
        {{"afterMs", 3000},
         {"do", "add"},
         {"endpoint",
          {{"id", kMicA}, {"flow", "capture"}, {"friendlyName", "Headset Microphone"}}}},
        {{"afterMs", 3000},
         {"do", "setDefault"},
         {"flow", "capture"},
         {"role", "console"},
         {"id", kMicA}},
        {{"afterMs", 3500},
         {"do", "add"},
         {"endpoint", {{"id", kLate}, {"flow", "capture"}, {"muted", true}}}},
    });
    const auto path = scratch / "timeline-scenario.json";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is handed to the plug-in.
    std::ofstream(path) << scenario.dump();
    return path.string();
  }
};

// The three keys have to appear before the removal at 2 s. From then on nothing is sent by the
// test: every message it reads comes from the timeline.
TEST_F(TimelineTest, KeysShowTheMicrophoneGoingAndComingBackAndALateOneArriving) {
  const std::string followDefault = "com.velquist.calmline.deviceIds.defaultInput";
  talk.Appear(kToggle, "fixed", {{"deviceID", kMicA}}, 1);
  talk.Appear(kMute, "follow", {{"deviceID", followDefault}}, 1);
  Send("willAppear", kMute, "late", {{"deviceID", kLate}});
  talk.ExpectCreatedOnFirstUse(kMute, "late");
  const std::string unavailable = UnavailableKeyImage();
  EXPECT_EQ(talk.Next(), PluginMessages::SetImageText("late", unavailable));

  // Each key's messages in order; the keys' own orders interleave.
  const auto logLine = [](const std::string& message) {
    return LogText("BaseMuteAction.cpp: " + message);
  };
  // An empty image takes the unavailable face away, and the state follows it. The key on the fixed
  // id just loses and regains its device; the one following the default also logs the change of
  // device, to none and back to A.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"fixed",
       {PluginMessages::SetImageText("fixed", unavailable),
        PluginMessages::SetImageText("fixed", ""), setState("fixed", 1)}},
      {"follow",
       {PluginMessages::SetImageText("follow", unavailable),
        logLine("Special device change: old device: '" + kMicA + "' - new device: ''"),
        logLine("Invoking RealDeviceDidChange from callback for context follow"),
        logLine("Special device change: old device: '' - new device: '" + kMicA + "'"),
        logLine("Invoking RealDeviceDidChange from callback for context follow"),
        PluginMessages::SetImageText("follow", ""), setState("follow", 1)}},
      {"late", {PluginMessages::SetImageText("late", ""), setState("late", 0)}},
  };
  std::map<std::string, std::vector<std::string>> received;
  // The twelve messages are the sum of the lists above: 3 for "fixed", 7 for "follow" and 2 for
  // "late". Change this bound together with them.
  for (int i = 0; i < 12; ++i) {
    const std::string next = talk.Next();
    // An empty text means that no message came in time; stopping here also keeps the parser from
    // failing on it.
    ASSERT_FALSE(next.empty()) << "message " << i << " did not come";
    const json message = json::parse(next);
    // The log lines without a context are the default-following key's.
    received[message.value("context", "follow")].push_back(next);
  }
  EXPECT_EQ(received, expected);
  talk.ExpectNothingBefore(kMute, "fixed");
  EXPECT_TRUE(Sounds().empty());
}

// Across sleep a driver reload kills the microphone's activation with no
// notification, and a change made then reaches nobody; "systemDidWakeUp"
// shows the truth again and the key hears the endpoint again.
class WakeTest : public PluginTest {
 protected:
  std::string ScenarioPath() override {
    std::ifstream base(HUSHKEY_E2E_SCENARIO);
    json scenario = json::parse(base);
    // All three steps are due at the same time and rely on being played in the order of the list.
    // The last one is the signal that the first two are over.
    scenario["timeline"] = json::array({
        {{"afterMs", 3000}, {"do", "reloadDriver"}, {"id", kMicA}},
        {{"afterMs", 3000}, {"do", "mute"}, {"id", kMicA}},
        // Heard by the other key: the two steps before have been played.
        {{"afterMs", 3000}, {"do", "unmute"}, {"id", kMicB}},
    });
    const auto path = scratch / "wake-scenario.json";
    std::ofstream(path) << scenario.dump();
    return path.string();
  }
};

TEST_F(WakeTest, WakeShowsAChangeMadeWhileTheActivationWasDeadAndRebindsTheKey) {
  talk.Appear(kToggle, "stale", {{"deviceID", kMicA}}, 1);
  talk.Appear(kToggle, "marker", {{"deviceID", kMicB}}, 0);
  // Waits for the timeline: this state shows that the driver reload and the silent mute of A have
  // happened.
  EXPECT_EQ(talk.Next(), setState("marker", 1));
  talk.ExpectNothingBefore(kToggle, "stale");  // the muted microphone still shows live

  // Sent as plain text because the event concerns the whole plug-in and has no action or context.
  host.SendText(R"({"event":"systemDidWakeUp"})");
  // On waking, both keys show their state again, even "marker", for which nothing has changed. The
  // set leaves the order of the two open.
  const std::set<std::string> woken = {talk.Next(), talk.Next()};
  EXPECT_EQ(woken, (std::set<std::string>{setState("stale", 0), setState("marker", 1)}));

  // The press's state comes from the new binding's notification.
  Send("keyUp", kToggle, "stale", {{"deviceID", kMicA}});
  // The press starts from the true flag: A was muted behind the key's back, so the toggle opens it
  // and the key shows 1.
  EXPECT_EQ(talk.Next(), setState("stale", 1));
  talk.ExpectNothingBefore(kToggle, "stale");
}

}  // namespace
