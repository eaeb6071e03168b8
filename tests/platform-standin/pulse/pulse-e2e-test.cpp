// The real executable under the fake host, on a PulseAudio server of the
// test's own: each test starts a fresh server and plug-in, and drives the
// server from outside with pactl as another program would. Every test runs
// on the PulseAudio daemon and on PipeWire's pipewire-pulse (skipped where
// PipeWire is not installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordingClients.h"
#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "support/EndToEnd.h"
#include "support/Eventually.h"
#include "support/PluginMessages.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

// The server kind by name in test output ("PipeWire"), not as raw bytes.
void PrintTo(PulseServerKind kind, std::ostream* out) {
  *out << (kind == PulseServerKind::PipeWire ? "PipeWire" : "PulseAudio");
}

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

using EndToEnd::kMute;
using EndToEnd::kTimeout;
using EndToEnd::kToggle;
const std::string kDefaultInput = "com.velquist.calmline.deviceIds.defaultInput";
const std::string kSpeakers = "hushkey_speakers";
const std::string kHeadset = "hushkey_headset";
const std::string kMic = "hushkey_mic";
const std::string kWebcam = "hushkey_webcam";
const std::string kHeadsetDescription = "Kopfhörer Ünïcode";

PulseSetup TestSetup() {
  return {{{kSpeakers, "Hushkey Speakers"}, {kHeadset, kHeadsetDescription}},
          {{kMic, "Hushkey Microphone"},
           {kWebcam, "Webcam Mikrofon", true}},  // the webcam starts muted
          kSpeakers,
          kMic};
}

// Every test of a suite runs on both servers, named after them ("PipeWire").
const auto kServerKinds = ::testing::Values(PulseServerKind::PulseAudio, PulseServerKind::PipeWire);
std::string ServerKindName(const ::testing::TestParamInfo<PulseServerKind>& info) {
  return ::testing::PrintToString(info.param);
}

class PulsePluginTest : public ::testing::TestWithParam<PulseServerKind> {
 protected:
  void SetUp() override {
    if (!PulseDaemon::Available(GetParam())) {
      GTEST_SKIP() << "not installed: "
                   << (GetParam() == PulseServerKind::PipeWire
                           ? "pipewire, wireplumber, pipewire-pulse, dbus-daemon or pactl"
                           : "pulseaudio or pactl");
    }
    static int run = 0;
    const std::string scratch = std::string(HUSHKEY_PULSE_SCRATCH) + "/e2e-" +
                                std::to_string(::getpid()) + "-" + std::to_string(run++);
    daemon = std::make_unique<PulseDaemon>(GetParam(), scratch, TestSetup());
    ASSERT_TRUE(daemon->Start()) << "the server did not come up: " << daemon->Failure();
    folder = scratch;
    StartPlugin();
  }

  // Starts the plug-in on the server and waits for its registration.
  void StartPlugin() {
    const size_t from = host.MessageCount();
    // An empty HUSHKEY_AUDIO_SCENARIO chooses the audio server, as an unset one does.
    plugin = std::make_unique<PluginProcess>(
        HostCommandLine(HUSHKEY_EXECUTABLE, host.Port(), EndToEnd::kPluginUuid, DefaultInfoJson()),
        std::map<std::string, std::string>{{"HUSHKEY_AUDIO_SCENARIO", ""},
                                           {"PULSE_SERVER", daemon->Server()},
                                           {"HOME", folder},
                                           {"XDG_STATE_HOME", folder + "/state"},
                                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                           {"HUSHKEY_SOUND_LOG", folder + "/sounds.log"}});
    ASSERT_TRUE(host.WaitForConnection(kTimeout));
    ASSERT_TRUE(host.WaitForMessageCount(from + 1, kTimeout));
  }

  void TearDown() override {
    if (!daemon) {
      return;
    }
    host.CloseConnection();
    if (plugin) {
      EXPECT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
    }
  }

  static json Parsed(const FakeHost::Message& message) {
    return json::parse(message.text, nullptr, false);
  }

  // Waits for the first message from index `from` on that matches.
  std::optional<json> WaitFor(const std::function<bool(const json&)>& match, size_t from) {
    const auto at =
        host.WaitFor([&](const FakeHost::Message& m) { return match(Parsed(m)); }, kTimeout, from);
    if (!at) {
      return std::nullopt;
    }
    return Parsed(host.Messages()[*at]);
  }

  // Waits for "setState" of `context` from index `from` on; its state, or -1.
  int NextState(const std::string& context, size_t from) {
    const auto message = WaitFor(
        [&](const json& j) {
          return j.value("event", "") == "setState" && j.value("context", "") == context;
        },
        from);
    return message ? (*message)["payload"]["state"].get<int>() : -1;
  }

  // True once a "setState" with `state` for the key came after `from`, past
  // any other states shown before it.
  bool ShowsState(const std::string& context, int state, size_t from) {
    return WaitFor(
               [&](const json& j) {
                 return j.value("event", "") == "setState" && j.value("context", "") == context &&
                        j["payload"].value("state", -1) == state;
               },
               from)
        .has_value();
  }

  bool AlertAfter(const std::string& context, size_t from) {
    return WaitFor(
               [&](const json& j) {
                 return j.value("event", "") == "showAlert" && j.value("context", "") == context;
               },
               from)
        .has_value();
  }

  // Asks for the device list and returns the reply's payload. Host events are
  // handled in order: once it is here, so is all that earlier events caused.
  json DeviceList(const std::string& context, const std::string& action = kMute) {
    const size_t from = host.MessageCount();
    host.SendEvent(FakeHost::SendToPlugin(action, context, {{"event", "getDeviceList"}}));
    const auto reply = WaitFor(
        [&](const json& j) {
          return j.value("event", "") == "sendToPropertyInspector" &&
                 j.value("context", "") == context;
        },
        from);
    return reply ? (*reply)["payload"] : json::object();
  }

  // The states sent for `context` from index `from` on, up to now.
  std::vector<int> StatesSince(const std::string& context, size_t from) {
    std::vector<int> states;
    const auto messages = host.Messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const json j = Parsed(messages[i]);
      if (j.value("event", "") == "setState" && j.value("context", "") == context) {
        states.push_back(j["payload"]["state"].get<int>());
      }
    }
    return states;
  }

  // "willAppear" and the two states it shows. A change that the test made on
  // the server just before (a level, say) may reach the plug-in only after
  // the key has bound, and shows the same state once more: every state sent
  // is `state`, and there are at least two.
  void Appear(const std::string& action, const std::string& context, const json& settings,
              int state) {
    const size_t from = host.MessageCount();
    host.SendEvent(FakeHost::KeyEvent("willAppear", action, context, settings));
    DeviceList(context, action);
    const std::vector<int> states = StatesSince(context, from);
    EXPECT_GE(states.size(), 2u) << context;
    EXPECT_EQ(std::count(states.begin(), states.end(), state),
              static_cast<std::ptrdiff_t>(states.size()))
        << context << ": " << ::testing::PrintToString(states);
  }

  void Press(const std::string& action, const std::string& context, const json& settings) {
    host.SendEvent(FakeHost::KeyEvent("keyDown", action, context, settings));
    host.SendEvent(FakeHost::KeyEvent("keyUp", action, context, settings));
  }

  // True once the dial's strip shows `percent` and the mute flag after `from`.
  bool StripShows(const std::string& context, int percent, bool muted, size_t from) {
    return WaitFor(
               [&](const json& j) {
                 if (j.value("event", "") != "setFeedback" || j.value("context", "") != context) {
                   return false;
                 }
                 const json& strip = j["payload"];
                 return strip.value("indicator", -1) == percent &&
                        strip.value("value", "") ==
                            (muted ? std::string("Muted") : std::to_string(percent) + " %");
               },
               from)
        .has_value();
  }

  // The source's volume as pactl prints it, e.g. "70%" (the first channel).
  std::string SourceVolume(const std::string& name) const {
    const std::string text = daemon->Pactl({"get-source-volume", name}).value_or("");
    const size_t percent = text.find('%');
    if (percent == std::string::npos) {
      return text;
    }
    const size_t start = text.find_last_of(' ', percent);
    return text.substr(start + 1, percent - start);
  }

  // Every channel's volume as pactl prints them, e.g. "80% 40%".
  std::string SourceChannelVolumes(const std::string& name) const {
    const std::string text = daemon->Pactl({"get-source-volume", name}).value_or("");
    std::string volumes;
    for (size_t percent = text.find('%'); percent != std::string::npos;
         percent = text.find('%', percent + 1)) {
      const size_t start = text.find_last_of(' ', percent);
      volumes += (volumes.empty() ? "" : " ") + text.substr(start + 1, percent - start);
    }
    return volumes;
  }

  // Whether the source comes to have that flag and volume ("70%") in time.
  bool SourceHas(const std::string& name, bool muted, const std::string& volume) {
    if (Eventually(
            [&] { return daemon->SourceMuted(name) == muted && SourceVolume(name) == volume; })) {
      return true;
    }
    ADD_FAILURE() << name << " is " << (daemon->SourceMuted(name) == true ? "muted" : "live")
                  << " at " << SourceVolume(name) << ", not " << (muted ? "muted" : "live")
                  << " at " << volume;
    return false;
  }

  // How many sounds the plug-in has asked for in this test.
  size_t SoundCount() const {
    std::ifstream log(folder + "/sounds.log");
    size_t count = 0;
    for (std::string line; std::getline(log, line);) {
      ++count;
    }
    return count;
  }

  bool Logged(const std::string& text, size_t from) {
    return WaitFor(
               [&](const json& j) {
                 return j.value("event", "") == "logMessage" &&
                        j["payload"].value("message", "").find(text) != std::string::npos;
               },
               from)
        .has_value();
  }

  // PipeWire's session manager applies a new default a little later.
  bool ServerDefaultSourceBecomes(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (daemon->Pactl({"get-default-source"}).value_or("") == name + "\n") {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the server's default source is "
                  << daemon->Pactl({"get-default-source"}).value_or("?");
    return false;
  }

  FakeHost host;
  std::string folder;
  std::unique_ptr<PulseDaemon> daemon;
  std::unique_ptr<PluginProcess> plugin;
};

TEST_P(PulsePluginTest, DeviceListGivesTheServersDevicesAndDefaults) {
  const json reply = DeviceList("list-key");
  const struct {
    const char* member;
    std::map<std::string, std::string> descriptions;
  } lists[] = {
      {"outputDevices", {{kSpeakers, "Hushkey Speakers"}, {kHeadset, kHeadsetDescription}}},
      {"inputDevices", {{kMic, "Hushkey Microphone"}, {kWebcam, "Webcam Mikrofon"}}}};
  for (const auto& list : lists) {
    const json& devices = reply[list.member];
    ASSERT_EQ(devices.size(), list.descriptions.size()) << devices.dump();  // no monitor sources
    for (const auto& [name, description] : list.descriptions) {
      ASSERT_TRUE(devices.contains(name)) << devices.dump();
      EXPECT_EQ(devices[name], (json{{"id", name},
                                     {"displayName", description},
                                     {"endpointName", description},
                                     {"interfaceName", ""},  // a null device belongs to no card
                                     {"state", "connected"}}));
    }
  }
  // PulseAudio has one default per direction: no communications role is offered.
  EXPECT_EQ(reply["defaultDevices"],
            (json{{"com.velquist.calmline.deviceIds.defaultInput", kMic},
                  {"com.velquist.calmline.deviceIds.defaultOutput", kSpeakers}}));
}

TEST_P(PulsePluginTest, ReleaseMutesTheSourceAndTheKeyFollowsTheServer) {
  const json settings = {{"deviceID", kMic}};
  Appear(kMute, "mute-key", settings, 1);
  size_t from = host.MessageCount();
  Press(kMute, "mute-key", settings);
  EXPECT_EQ(NextState("mute-key", from), 0);
  EXPECT_EQ(daemon->SourceMuted(kMic), true);

  // From outside, with no host event: the key shows each change.
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-source-mute", kMic, "0"}));
  EXPECT_EQ(NextState("mute-key", from), 1);
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-source-mute", kMic, "1"}));
  EXPECT_EQ(NextState("mute-key", from), 0);
}

TEST_P(PulsePluginTest, NewServerDefaultRebindsAKeyThatFollowsTheDefault) {
  const json settings = {{"deviceID", kDefaultInput}};
  Appear(kToggle, "follow-key", settings, 1);  // the microphone is not muted

  size_t from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-default-source", kWebcam}));
  ASSERT_TRUE(ServerDefaultSourceBecomes(kWebcam));
  EXPECT_EQ(NextState("follow-key", from), 0);  // the webcam is
  EXPECT_TRUE(Logged(
      "Special device change: old device: '" + kMic + "' - new device: '" + kWebcam + "'", from));

  // The key now hears the webcam, and no longer the microphone.
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-source-mute", kMic, "1"}));
  ASSERT_TRUE(daemon->Pactl({"set-source-mute", kWebcam, "0"}));
  EXPECT_EQ(NextState("follow-key", from), 1);
  DeviceList("follow-key", kToggle);
  EXPECT_EQ(StatesSince("follow-key", from), std::vector<int>{1});

  from = host.MessageCount();
  Press(kToggle, "follow-key", settings);
  EXPECT_EQ(NextState("follow-key", from), 0);
  EXPECT_EQ(daemon->SourceMuted(kWebcam), true);
}

TEST_P(PulsePluginTest, LostServerAlertsAndItsReturnRestoresTheKeys) {
  const json fixed = {{"deviceID", kMic}};
  const json follow = {{"deviceID", kDefaultInput}};
  Appear(kToggle, "fixed-key", fixed, 1);
  Appear(kMute, "follow-key", follow, 1);

  size_t from = host.MessageCount();
  daemon->Kill();
  // The default is gone with the server: the following key loses its endpoint.
  ASSERT_TRUE(Logged("new device: ''", from));
  from = host.MessageCount();
  Press(kMute, "follow-key", follow);
  EXPECT_TRUE(AlertAfter("follow-key", from));
  // A key bound to its endpoint all along cannot read the flag.
  Press(kToggle, "fixed-key", fixed);
  EXPECT_TRUE(AlertAfter("fixed-key", from));
  // Nor can a key placed on an endpoint that this process never reached.
  host.SendEvent(FakeHost::KeyEvent("willAppear", kMute, "late-key", {{"deviceID", kWebcam}}));
  Press(kMute, "late-key", {{"deviceID", kWebcam}});
  EXPECT_TRUE(AlertAfter("late-key", from));

  // The server returns with the microphone muted; the keys show it unasked.
  daemon->Setup().sources[0].muted = true;
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Start()) << daemon->Failure();
  // pipewire-pulse answers before the microphone is made and then muted, so
  // the keys may show it live for a moment first.
  EXPECT_TRUE(ShowsState("fixed-key", 0, from));
  EXPECT_TRUE(ShowsState("follow-key", 0, from));
  EXPECT_TRUE(Logged("new device: '" + kMic + "'", from));

  // And they work again.
  from = host.MessageCount();
  Press(kToggle, "fixed-key", fixed);
  EXPECT_EQ(NextState("fixed-key", from), 1);
  EXPECT_EQ(daemon->SourceMuted(kMic), false);
}

// The host's log says, in a user's words, that the server is gone and that
// it is back: one line each, however many reconnection attempts fail between,
// and again for the next loss.
TEST_P(PulsePluginTest, LostServerAndItsReturnAreEachLoggedOnce) {
  const std::string lost =
      "PulseAudioBackend.cpp: The audio server is not reachable; the keys show their microphones "
      "as unavailable until it is back";
  const std::string back = "PulseAudioBackend.cpp: The audio server is reachable again";
  const auto logCount = [&](const std::string& text, size_t from) {
    size_t count = 0;
    const auto messages = host.Messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const json j = Parsed(messages[i]);
      if (j.value("event", "") == "logMessage" && j["payload"].value("message", "") == text) {
        ++count;
      }
    }
    return count;
  };
  const json settings = {{"deviceID", kMic}};
  Appear(kToggle, "fixed-key", settings, 1);
  const std::string unavailable = PluginMessages::SetImageText("fixed-key", UnavailableKeyImage());

  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    const size_t from = host.MessageCount();
    daemon->Kill();
    ASSERT_TRUE(Logged(lost, from));
    // What the line says of the keys.
    EXPECT_TRUE(WaitFor([&](const json& j) { return j.dump() == unavailable; }, from));
    // The backend tries again every half second, and each attempt fails.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(daemon->Start()) << daemon->Failure();
    ASSERT_TRUE(Logged(back, from));
    EXPECT_TRUE(ShowsState("fixed-key", 1, from));
    DeviceList("fixed-key", kToggle);
    EXPECT_EQ(logCount(lost, from), 1u);
    EXPECT_EQ(logCount(back, from), 1u);
  }
}

// A plug-in that starts with no server says so in the same words, and says
// when the server comes.
TEST_P(PulsePluginTest, NoServerAtStartIsLoggedInWordsAndItsArrivalToo) {
  host.CloseConnection();
  ASSERT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
  ASSERT_TRUE(host.WaitForDisconnect(kTimeout));
  daemon->Kill();
  const size_t from = host.MessageCount();
  StartPlugin();
  EXPECT_TRUE(
      Logged("PulseAudioBackend.cpp: The audio server is not reachable; the keys show "
             "their microphones as unavailable until it is back",
             from));
  ASSERT_TRUE(daemon->Start()) << daemon->Failure();
  EXPECT_TRUE(Logged("PulseAudioBackend.cpp: The audio server is reachable again", from));
}

TEST_P(PulsePluginTest, AllMicrophonesActsOnEverySourceAndMutesOneLoadedWhileMuted) {
  const json settings = {{"deviceID", "com.velquist.calmline.deviceIds.allInputs"}};
  const std::string usb = "hushkey_usb";
  // The microphone is live, the webcam muted: the group is live.
  Appear(kToggle, "all-key", settings, 1);
  size_t from = host.MessageCount();
  Press(kToggle, "all-key", settings);
  EXPECT_EQ(NextState("all-key", from), 0);
  EXPECT_EQ(daemon->SourceMuted(kMic), true);
  EXPECT_EQ(daemon->SourceMuted(kWebcam), true);

  // A third source, live, arrives while the key shows muted: muted at once.
  from = host.MessageCount();
  ASSERT_TRUE(daemon->AddSource({usb, "USB"}));
  EXPECT_TRUE(Logged("Action all-key: the newly connected device '" + usb + "' was muted", from));
  EXPECT_EQ(daemon->SourceMuted(usb), true);
  DeviceList("all-key", kToggle);
  EXPECT_EQ(StatesSince("all-key", from), std::vector<int>{});

  // It counts: another program unmutes it, and the key shows live.
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-source-mute", usb, "0"}));
  EXPECT_EQ(NextState("all-key", from), 1);
  // A press mutes all three, the next one unmutes all three, one state each.
  for (const bool muted : {true, false}) {
    from = host.MessageCount();
    Press(kToggle, "all-key", settings);
    EXPECT_EQ(NextState("all-key", from), muted ? 0 : 1);
    for (const std::string& source : {kMic, kWebcam, usb}) {
      EXPECT_EQ(daemon->SourceMuted(source), muted) << source;
    }
    DeviceList("all-key", kToggle);
    EXPECT_EQ(StatesSince("all-key", from), std::vector<int>{muted ? 0 : 1});
  }
}

TEST_P(PulsePluginTest, DialTurnSetsTheSourceVolumeAndOutsideChangesReachTheStrip) {
  const std::string& dial = ActionUUIDs::kDial;
  const json settings = {{"deviceID", kMic}, {"step", 10}};
  size_t from = host.MessageCount();
  host.SendEvent(FakeHost::DialEvent("willAppear", dial, "dial", settings));
  ASSERT_TRUE(StripShows("dial", 100, false, from));  // a null source starts at 100 %

  from = host.MessageCount();
  host.SendEvent(FakeHost::DialEvent("dialRotate", dial, "dial", settings, {{"ticks", -3}}));
  EXPECT_TRUE(StripShows("dial", 70, false, from));
  EXPECT_EQ(SourceVolume(kMic), "70%");
  EXPECT_EQ(daemon->SourceMuted(kMic), false);

  // From outside, with no host event.
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-source-volume", kMic, "42%"}));
  EXPECT_TRUE(StripShows("dial", 42, false, from));
  from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"set-source-mute", kMic, "1"}));
  EXPECT_TRUE(StripShows("dial", 42, true, from));

  // A press unmutes it again; turning from 42 % goes on in steps of 10.
  from = host.MessageCount();
  host.SendEvent(FakeHost::DialEvent("dialDown", dial, "dial", settings));
  host.SendEvent(FakeHost::DialEvent("dialUp", dial, "dial", settings));
  EXPECT_TRUE(StripShows("dial", 42, false, from));
  from = host.MessageCount();
  host.SendEvent(FakeHost::DialEvent("dialRotate", dial, "dial", settings, {{"ticks", 1}}));
  EXPECT_TRUE(StripShows("dial", 52, false, from));
  EXPECT_EQ(SourceVolume(kMic), "52%");
}

// Whether the server's source comes to have that mute flag in time.
bool SourceBecomes(const PulseDaemon& daemon, const std::string& source, bool muted) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (daemon.SourceMuted(source) == std::optional<bool>(muted)) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class PulseHoldTest : public PulsePluginTest {
 protected:
  json settings = {{"deviceID", kMic}, {"pressMode", "pushToTalk"}};

  // A push-to-talk key (or one of settings's own mode) on the muted microphone, held down: the
  // source is live. With `released`, the key-up has come too and its delay runs.
  void Hold(bool released) {
    ASSERT_TRUE(daemon->Pactl({"set-source-mute", kMic, "1"}));
    // The server's report of that change may come after the key is bound,
    // as one more state.
    const size_t from = host.MessageCount();
    host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "ptt-key", settings));
    // The key reads what the plug-in has heard from the server, so it shows
    // the muted state once that report has come.
    ASSERT_TRUE(ShowsState("ptt-key", 0, from));
    host.SendEvent(FakeHost::KeyEvent("keyDown", kToggle, "ptt-key", settings));
    ASSERT_TRUE(SourceBecomes(*daemon, kMic, false));
    if (released) {
      host.SendEvent(FakeHost::KeyEvent("keyUp", kToggle, "ptt-key", settings));
      DeviceList("ptt-key", kToggle);  // the release has been handled: its delay runs
    }
  }

  // The key-up comes while the server is stopped: the key alerts, and the
  // release is done once the server answers again.
  void ReleaseWhileTheServerHangs() {
    daemon->Pause();
    const size_t from = host.MessageCount();
    host.SendEvent(FakeHost::KeyEvent("keyUp", kToggle, "ptt-key", settings));
    EXPECT_TRUE(AlertAfter("ptt-key", from));
    daemon->Resume();
    EXPECT_TRUE(SourceBecomes(*daemon, kMic, true));
  }

  void CloseAndExpectTheSourceMuted(const char* when) {
    const auto closed = std::chrono::steady_clock::now();
    host.CloseConnection();
    ASSERT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
    std::printf("[ figure ] host close -> plug-in exit %s: %.1f ms\n", when,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closed)
                    .count());
    plugin.reset();
    EXPECT_EQ(daemon->SourceMuted(kMic), true);
  }
};

TEST_P(PulseHoldTest, HostClosingDuringAHoldMutesTheSourceAgain) {
  Hold(false);
  CloseAndExpectTheSourceMuted("during a hold");
}

TEST_P(PulseHoldTest, HostClosingInsideTheReleaseDelayMutesTheSourceAtOnce) {
  Hold(true);
  CloseAndExpectTheSourceMuted("inside the release delay");
}

// A host that quits or crashes may end its plug-ins with a signal (on Linux
// through PR_SET_PDEATHSIG) instead of closing the link; the process once
// died of it and left the source live.
TEST_P(PulseHoldTest, TerminationSignalDuringAHoldMutesTheSourceAgainAndExitsWithZero) {
  const std::pair<int, const char*> signals[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    if (!plugin) {
      StartPlugin();
    }
    Hold(false);
    ASSERT_EQ(::kill(plugin->Pid(), signal), 0);
    EXPECT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
    plugin.reset();
    EXPECT_EQ(daemon->SourceMuted(kMic), true);
    ASSERT_TRUE(host.WaitForDisconnect(kTimeout));
  }
}

// OpenDeck's reload, remove and reinstall end a plug-in with SIGKILL, as a
// crash does: nothing runs to give its holds back. The journal that each hold
// wrote at its start lets the next plug-in give them back, right after its
// registration and before its first key shows.
TEST_P(PulseHoldTest, KilledDuringAHoldTheNextPlugInGivesItBack) {
  const struct {
    const char* name;
    bool hard;
  } cases[] = {{"push-to-talk", false}, {"hard push-to-talk", true}};
  const json hardMute = {{"deviceID", kMic}, {"hardMute", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!plugin) {
      StartPlugin();
    }
    settings = {{"deviceID", kMic}, {"pressMode", "pushToTalk"}, {"hardMute", c.hard}};
    ASSERT_TRUE(daemon->Pactl({"set-source-mute", kMic, "0"}));
    ASSERT_TRUE(daemon->Pactl({"set-source-volume", kMic, "70%"}));
    if (c.hard) {
      // Hard-muted: at 0 %, with 70 % remembered; the press gives it back.
      Appear(kMute, "hard-mute", hardMute, 1);
      Press(kMute, "hard-mute", hardMute);
      ASSERT_TRUE(SourceHas(kMic, true, "0%"));
    }
    Hold(false);
    ASSERT_TRUE(SourceHas(kMic, false, "70%"));
    const std::string journal = folder + "/state/com.velquist.hushkey/holds.json";
    ASSERT_TRUE(Eventually([&] {
      std::ifstream in(journal);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      return text.find("\"" + kMic + "\"") != std::string::npos;
    })) << "the hold's record is not in "
        << journal;

    ASSERT_EQ(::kill(plugin->Pid(), SIGKILL), 0);
    ASSERT_TRUE(host.WaitForDisconnect(kTimeout));
    plugin.reset();
    EXPECT_TRUE(SourceHas(kMic, false, "70%")) << "nothing gave the hold back yet";

    const size_t from = host.MessageCount();
    StartPlugin();
    const auto registered = host.Messages()[from].at;
    const std::string line = "Device '" + kMic + "' got back what a hold of an earlier run took";
    const auto given = host.WaitFor(
        [&](const FakeHost::Message& m) {
          const json j = Parsed(m);
          return j.value("event", "") == "logMessage" &&
                 j["payload"].value("message", "").find(line) != std::string::npos;
        },
        kTimeout, from);
    ASSERT_TRUE(given) << "no line: " << line;
    const double ms =
        std::chrono::duration<double, std::milli>(host.Messages()[*given].at - registered).count();
    std::printf("[ figure ] registration -> hold given back (%s): %.1f ms\n", c.name, ms);
    EXPECT_LT(ms, 1000.0);
    // The line comes once the source has taken it.
    EXPECT_EQ(daemon->SourceMuted(kMic), true);
    EXPECT_EQ(SourceVolume(kMic), c.hard ? "0%" : "70%");
    // The first key to show finds it so.
    Appear(kToggle, "after-" + std::to_string(c.hard), {{"deviceID", kMic}}, 0);
    if (c.hard) {
      // Its level is remembered for the next hard unmute.
      const json hardUnmute = {{"deviceID", kMic}, {"hardMute", true}};
      Appear(ActionUUIDs::kUnmute, "hard-unmute", hardUnmute, 1);  // the Unmute key's muted face
      Press(ActionUUIDs::kUnmute, "hard-unmute", hardUnmute);
      EXPECT_TRUE(SourceHas(kMic, false, "70%"));
    }
    host.CloseConnection();
    ASSERT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
    plugin.reset();
    ASSERT_TRUE(host.WaitForDisconnect(kTimeout));
  }
}

TEST_P(PulseHoldTest, ReleaseWhileTheServerHangsIsDoneOnceItAnswers) {
  Hold(false);
  ReleaseWhileTheServerHangs();
}

// Settings stored before press modes existed: "ptt" is hold-to-talk, whose
// release of a long press mutes after its delay, retried like push-to-talk's.
TEST_P(PulseHoldTest, HoldToTalkReleaseWhileTheServerHangsIsDoneOnceItAnswers) {
  settings = {{"deviceID", kMic}, {"ptt", true}};
  Hold(false);
  std::this_thread::sleep_for(700ms);  // a long press, in the executable's own time
  ReleaseWhileTheServerHangs();
}

INSTANTIATE_TEST_SUITE_P(PulseServers, PulseHoldTest, kServerKinds, ServerKindName);

// A stalled server (SIGSTOP) once held the I/O thread for every round trip's
// bound in turn: ten events sent together got their replies after 18 s. Now
// the first call waits its bound and the others fail at once.
TEST_P(PulsePluginTest, StalledServerLeavesTheLinkAnsweringEveryEvent) {
  const json fixed = {{"deviceID", kMic}};
  const json webcam = {{"deviceID", kWebcam}};
  Appear(kToggle, "fixed-key", fixed, 1);
  Appear(kToggle, "webcam-key", webcam, 0);

  daemon->Pause();
  const size_t from = host.MessageCount();
  const auto sent = std::chrono::steady_clock::now();
  for (const char* event : {"keyDown", "keyUp"}) {
    host.SendEvent(FakeHost::KeyEvent(event, kToggle, "fixed-key", fixed));
    host.SendEvent(FakeHost::KeyEvent(event, kToggle, "webcam-key", webcam));
  }
  host.SendEvent(FakeHost::KeyEvent("willAppear", kMute, "new-key", fixed));
  host.SendEvent(FakeHost::KeyEvent("keyUp", kMute, "new-key", fixed));
  host.SendEvent(FakeHost::KeyEvent("didReceiveSettings", kToggle, "fixed-key", webcam));
  host.SendEvent(FakeHost::KeyEvent("didReceiveSettings", kToggle, "fixed-key", fixed));
  // The list, from what the plug-in knows.
  const json list = DeviceList("webcam-key", kToggle);
  const auto answered = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(list["inputDevices"].contains(kMic)) << list.dump();
  EXPECT_TRUE(AlertAfter("fixed-key", from));
  EXPECT_TRUE(AlertAfter("webcam-key", from));
  EXPECT_TRUE(AlertAfter("new-key", from));
  // Ten round trips' bounds would be 15 s.
  EXPECT_LT(answered, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()
                          << " ms";

  daemon->Resume();
  // Once the server answers again, the keys work again.
  bool unmuted = false;
  for (int attempt = 0; attempt < 50 && !unmuted; ++attempt) {
    const size_t before = host.MessageCount();
    Press(kToggle, "webcam-key", webcam);
    const auto reply = WaitFor(
        [](const json& j) {
          return j.value("context", "") == "webcam-key" &&
                 (j.value("event", "") == "setState" || j.value("event", "") == "showAlert");
        },
        before);
    unmuted = reply && (*reply)["event"] == "setState" && (*reply)["payload"]["state"] == 1;
    if (!unmuted) {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_TRUE(unmuted);
  EXPECT_EQ(daemon->SourceMuted(kWebcam), false);
}

// The same texts as on the simulated system: a source whose module is
// unloaded shows the unavailable face; loaded again under the same name, the
// key binds afresh, takes its own face back and shows the real state.
TEST_P(PulsePluginTest, UnloadedSourceShowsUnavailableAndItsReturnBindsAfresh) {
  const std::string replug = "hushkey_replug";
  // pipewire-pulse makes a source as a null sink of the source class.
  const std::vector<std::string> loadArguments =
      GetParam() == PulseServerKind::PipeWire
          ? std::vector<std::string>{"load-module", "module-null-sink",
                                     "media.class=Audio/Source/Virtual", PulseDaemon::kAlwaysRuns,
                                     "sink_name=" + replug}
          : std::vector<std::string>{"load-module", "module-null-source", "source_name=" + replug,
                                     "description=Replug"};
  const auto load = [&]() -> std::optional<std::string> {
    auto module = daemon->Pactl(loadArguments);
    if (module) {
      module->erase(module->find_last_not_of(" \n") + 1);  // the module's number
    }
    return module;
  };
  const auto textsFor = [&](const std::string& context, size_t from) {
    std::vector<std::string> texts;
    const auto messages = host.Messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const json message = Parsed(messages[i]);
      if (message.value("context", "") == context &&
          message.value("event", "") != "sendToPropertyInspector") {
        texts.push_back(messages[i].text);
      }
    }
    return texts;
  };
  const auto module = load();
  ASSERT_TRUE(module);
  const json settings = {{"deviceID", replug}};
  Appear(kToggle, "replug-key", settings, 1);

  size_t from = host.MessageCount();
  ASSERT_TRUE(daemon->Pactl({"unload-module", *module}));
  const std::string unavailable = PluginMessages::SetImageText("replug-key", UnavailableKeyImage());
  ASSERT_TRUE(WaitFor([&](const json& j) { return j.dump() == unavailable; }, from));
  DeviceList("replug-key", kToggle);
  EXPECT_EQ(textsFor("replug-key", from), std::vector<std::string>{unavailable});

  from = host.MessageCount();
  const auto again = load();
  ASSERT_TRUE(again);
  ASSERT_TRUE(ShowsState("replug-key", 1, from));
  DeviceList("replug-key", kToggle);
  // The face back, then the state; a notification that reaches the new
  // binding before it has shown its state shows the same state once more.
  const std::vector<std::string> back = textsFor("replug-key", from);
  ASSERT_GE(back.size(), 2u);
  EXPECT_LE(back.size(), 3u);
  EXPECT_EQ(back[0], PluginMessages::SetImageText("replug-key", ""));
  for (size_t i = 1; i < back.size(); ++i) {
    EXPECT_EQ(back[i], PluginMessages::SetStateText("replug-key", 1));
  }
  daemon->Pactl({"unload-module", *again});
}

// Hard mute on the server, in a table: the Mute and Unmute keys or a Toggle
// key, on one source or two, with the volume changed from outside meanwhile
// or not. The volume goes to 0 with the flag and comes back while it is 0.
TEST_P(PulsePluginTest, HardMuteTakesTheVolumeToZeroAndGivesItBackWhileItIsStillZero) {
  const struct {
    const char* name;
    bool toggle;
    bool group;
    bool changedMeanwhile;
  } cases[] = {
      {"mute, unmute", false, false, false},
      {"mute, unmute, changed", false, false, true},
      {"mute, unmute, set", false, true, false},
      {"mute, unmute, set, changed", false, true, true},
      {"toggle", true, false, false},
      {"toggle, changed", true, false, true},
      {"toggle, set", true, true, false},
      {"toggle, set, changed", true, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [source, volume] : {std::pair{kMic, "70%"}, std::pair{kWebcam, "40%"}}) {
      ASSERT_TRUE(daemon->Pactl({"set-source-mute", source, "0"}));
      ASSERT_TRUE(daemon->Pactl({"set-source-volume", source, volume}));
    }
    json settings = c.group ? json{{"deviceIDs", {kMic, kWebcam}}} : json{{"deviceID", kMic}};
    settings["hardMute"] = true;
    const std::string muter = "hard-" + std::to_string(n++);
    const std::string unmuter = c.toggle ? muter : "hard-" + std::to_string(n++);
    const std::string& muteAction = c.toggle ? kToggle : kMute;
    const std::string& unmuteAction = c.toggle ? kToggle : ActionUUIDs::kUnmute;
    Appear(muteAction, muter, settings, 1);
    if (!c.toggle) {
      Appear(unmuteAction, unmuter, settings, 0);
    }

    size_t from = host.MessageCount();
    Press(muteAction, muter, settings);
    EXPECT_TRUE(ShowsState(muter, 0, from));
    EXPECT_TRUE(SourceHas(kMic, true, "0%"));
    if (c.group) {
      EXPECT_TRUE(SourceHas(kWebcam, true, "0%"));
    }
    if (c.changedMeanwhile) {
      ASSERT_TRUE(daemon->Pactl({"set-source-volume", kMic, "20%"}));
    }
    DeviceList(muter, muteAction);
    EXPECT_EQ(StatesSince(muter, from).back(), 0) << "the face follows the flag alone";

    Press(unmuteAction, unmuter, settings);
    EXPECT_TRUE(SourceHas(kMic, false, c.changedMeanwhile ? "20%" : "70%"));
    if (c.group) {
      EXPECT_TRUE(SourceHas(kWebcam, false, "40%"));
    }
  }
}

// The level that a hard mute took comes back through the host's global
// settings after the plug-in has been started again.
TEST_P(PulsePluginTest, HardMuteLevelComesBackAfterThePlugInIsStartedAgain) {
  const json settings = {{"deviceID", kMic}, {"hardMute", true}};
  ASSERT_TRUE(daemon->Pactl({"set-source-volume", kMic, "70%"}));
  Appear(kMute, "hard-mute", settings, 1);
  Press(kMute, "hard-mute", settings);
  ASSERT_TRUE(SourceHas(kMic, true, "0%"));
  DeviceList("hard-mute");

  host.CloseConnection();
  ASSERT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
  ASSERT_TRUE(host.WaitForDisconnect(kTimeout));
  EXPECT_TRUE(host.Keys().GlobalSettings().contains("hardMuteLevels"))
      << host.Keys().GlobalSettings().dump();
  StartPlugin();

  Appear(ActionUUIDs::kUnmute, "hard-unmute", settings, 1);
  Press(ActionUUIDs::kUnmute, "hard-unmute", settings);
  EXPECT_TRUE(SourceHas(kMic, false, "70%"));
}

// A hard mute gives each channel back as it was, also above 100 %: in the
// same run, and from the host's global settings in the next.
TEST_P(PulsePluginTest, HardMuteGivesTheVolumeBackWithItsShape) {
  const json settings = {{"deviceID", kMic}, {"hardMute", true}};
  ASSERT_TRUE(daemon->Pactl({"set-source-volume", kMic, "100%"}));
  const std::string full = SourceChannelVolumes(kMic);
  const auto channels = std::count(full.begin(), full.end(), '%');
  const std::string balanced = channels >= 2 ? "80% 40%" : "80%";
  const std::string loud = channels >= 2 ? "150% 150%" : "150%";
  Appear(kMute, "hard-mute", settings, 1);
  Appear(ActionUUIDs::kUnmute, "hard-unmute", settings, 0);
  for (const std::string& shape : {balanced, loud}) {
    SCOPED_TRACE(shape);
    std::vector<std::string> arguments = {"set-source-volume", kMic};
    std::istringstream words(shape);
    for (std::string word; words >> word;) {
      arguments.push_back(word);
    }
    ASSERT_TRUE(daemon->Pactl(arguments));
    ASSERT_TRUE(Eventually([&] { return SourceChannelVolumes(kMic) == shape; }));
    Press(kMute, "hard-mute", settings);
    ASSERT_TRUE(SourceHas(kMic, true, "0%"));
    Press(ActionUUIDs::kUnmute, "hard-unmute", settings);
    EXPECT_TRUE(Eventually([&] { return SourceChannelVolumes(kMic) == shape; }))
        << SourceChannelVolumes(kMic);
  }

  // The loud one, through the host's copy.
  Press(kMute, "hard-mute", settings);
  ASSERT_TRUE(SourceHas(kMic, true, "0%"));
  DeviceList("hard-mute");
  host.CloseConnection();
  ASSERT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
  ASSERT_TRUE(host.WaitForDisconnect(kTimeout));
  StartPlugin();
  Appear(ActionUUIDs::kUnmute, "hard-unmute", settings, 1);
  Press(ActionUUIDs::kUnmute, "hard-unmute", settings);
  EXPECT_TRUE(Eventually([&] { return SourceChannelVolumes(kMic) == loud; }))
      << SourceChannelVolumes(kMic);
}

INSTANTIATE_TEST_SUITE_P(PulseServers, PulsePluginTest, kServerKinds, ServerKindName);

// The app key on two recording clients of one source, "voicechat" and
// "recorder": it mutes and unmutes voicechat's stream alone, while the source
// and the recorder stay live.
class PulseAppKeyTest : public PulsePluginTest {
 protected:
  void SetUp() override {
    PulsePluginTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    // A client that starts before the source is there fails ("No such entity").
    ASSERT_TRUE(Eventually([&] { return daemon->SourceMuted(kMic).has_value(); }));
    chat = StartRecording(*daemon, folder, "voicechat", kMic);
    recorder = StartRecording(*daemon, folder, "recorder", kMic);
    ASSERT_TRUE(Eventually([&] {
      return StreamIndex(*daemon, "voicechat") && StreamIndex(*daemon, "recorder");
    })) << daemon->Pactl({"list", "source-outputs"}).value_or("(pactl failed)");
  }

  // "willAppear", and the live face that the app's stream gives it.
  void AppKeyAppears(const std::string& context, const json& settings) {
    const size_t from = host.MessageCount();
    host.SendEvent(FakeHost::KeyEvent("willAppear", ActionUUIDs::kApp, context, settings));
    ASSERT_TRUE(ShowsState(context, 1, from)) << context;
  }

  // The mute of both streams and the source's own flag, as pactl shows them.
  void ExpectStreams(const std::string& chatMute) const {
    const auto mutes = StreamMutes(*daemon);
    EXPECT_EQ(mutes.count("voicechat") ? mutes.at("voicechat") : "(gone)", chatMute);
    EXPECT_EQ(mutes.count("recorder") ? mutes.at("recorder") : "(gone)", "no");
    EXPECT_EQ(daemon->SourceMuted(kMic), false);
  }

  // The key on every microphone, pressed: voicechat's stream is muted.
  void PressToMute() {
    AppKeyAppears("app-key", everyMicrophone);
    const size_t from = host.MessageCount();
    Press(ActionUUIDs::kApp, "app-key", everyMicrophone);
    ASSERT_EQ(NextState("app-key", from), 0);
    ExpectStreams("yes");
  }

  bool ShowsUnavailable(size_t from) {
    const std::string face = PluginMessages::SetImageText("app-key", AppUnavailableKeyImage());
    return WaitFor([&](const json& j) { return j.dump() == face; }, from).has_value();
  }

  // voicechat started again under `clientName`: its new stream is muted at
  // once, with one log line. Returns the key's states from its start on.
  std::vector<int> RestartedChatIsMutedAtOnce(const std::string& clientName) {
    const size_t from = host.MessageCount();
    chat = StartRecording(*daemon, folder, "voicechat", kMic, clientName);
    const std::string line = "muted a new session of voicechat";
    EXPECT_TRUE(Logged(line, from));
    EXPECT_TRUE(ShowsState("app-key", 0, from));
    ExpectStreams("yes");
    DeviceList("app-key", ActionUUIDs::kApp);
    EXPECT_EQ(LogCount(line, from), 1u);
    return StatesSince("app-key", from);
  }

  // The log lines since `from` that contain `text`.
  size_t LogCount(const std::string& text, size_t from) {
    size_t count = 0;
    const auto messages = host.Messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const json j = Parsed(messages[i]);
      if (j.value("event", "") == "logMessage" &&
          j["payload"].value("message", "").find(text) != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  const json everyMicrophone = {{"appName", "voicechat"}};
  const json onTheMicrophone = {{"appName", "voicechat"}, {"deviceID", kMic}};
  std::unique_ptr<ChildProcess> chat;
  std::unique_ptr<ChildProcess> recorder;
};

// A press of the key on every microphone mutes voicechat's stream alone; the
// key on the source's id sees it too. A change from outside, on the stream
// itself, reaches both faces.
TEST_P(PulseAppKeyTest, PressMutesOneAppsStreamAloneAndOutsideChangesReachTheFace) {
  AppKeyAppears("app-key", everyMicrophone);
  AppKeyAppears("app-mic-key", onTheMicrophone);

  size_t from = host.MessageCount();
  Press(ActionUUIDs::kApp, "app-key", everyMicrophone);
  EXPECT_EQ(NextState("app-key", from), 0);
  EXPECT_TRUE(ShowsState("app-mic-key", 0, from));
  ExpectStreams("yes");

  const auto index = StreamIndex(*daemon, "voicechat");
  ASSERT_TRUE(index);
  for (const bool muted : {false, true}) {
    from = host.MessageCount();
    ASSERT_TRUE(daemon->Pactl({"set-source-output-mute", *index, muted ? "1" : "0"}));
    EXPECT_EQ(NextState("app-key", from), muted ? 0 : 1);
    EXPECT_TRUE(ShowsState("app-mic-key", muted ? 0 : 1, from));
    ExpectStreams(muted ? "yes" : "no");
  }
}

// voicechat exits while the recorder keeps recording: the unavailable face,
// and a press alerts. Started again, its new stream is muted at once, with
// one log line and no sound, and the key shows muted again.
TEST_P(PulseAppKeyTest, RestartedAppComesBackMutedAndTheKeyIsUnavailableBetween) {
  PressToMute();
  DeviceList("app-key", ActionUUIDs::kApp);
  EXPECT_EQ(SoundCount(), 1u);  // the press's

  const size_t from = host.MessageCount();
  chat.reset();
  ASSERT_TRUE(ShowsUnavailable(from));
  Press(ActionUUIDs::kApp, "app-key", everyMicrophone);
  EXPECT_TRUE(AlertAfter("app-key", from));
  ExpectStreams("(gone)");

  // PipeWire's session manager gives a stream the mute that it last had
  // under the same application name; under a name new to the server, the
  // stream starts live, as it does on the PulseAudio daemon here, and only
  // the key mutes it.
  EXPECT_EQ(RestartedChatIsMutedAtOnce("Voice chat, call 2"), std::vector<int>{0})
      << "its own face, then muted, never live on the way";
  EXPECT_EQ(SoundCount(), 1u);
}

// The server goes with both clients and comes back: a muted app stays muted.
// Its new stream is muted at once, and the key never shows it live (each
// device that the server brings back may show the muted state once more).
TEST_P(PulseAppKeyTest, MutedAppStaysMutedAcrossARestartOfTheServer) {
  PressToMute();
  const size_t from = host.MessageCount();
  daemon->Kill();
  chat.reset();  // clients of the killed server, which have probably ended already
  recorder.reset();
  ASSERT_TRUE(ShowsUnavailable(from));
  ASSERT_TRUE(daemon->Start()) << daemon->Failure();
  ASSERT_TRUE(Eventually([&] { return daemon->SourceMuted(kMic).has_value(); }));

  recorder = StartRecording(*daemon, folder, "recorder", kMic);
  ASSERT_TRUE(Eventually([&] { return StreamIndex(*daemon, "recorder").has_value(); }));
  const auto states = RestartedChatIsMutedAtOnce("Voice chat, after the restart");
  EXPECT_EQ(std::count(states.begin(), states.end(), 1), 0) << "never live on the way";
}

INSTANTIATE_TEST_SUITE_P(PulseServers, PulseAppKeyTest, kServerKinds, ServerKindName);

}  // namespace
