// The cross-built Windows executables under Wine, against Wine's real Core
// Audio over a PulseAudio daemon of the test's own with null sinks and
// sources. scripts/windows-test.sh builds the executables, places them in a
// plug-in bundle folder, makes the Wine prefix and runs this program with:
//   HUSHKEY_WINE         the wine launcher (full path)
//   HUSHKEY_WINDOWS_BIN  the bundle's bin folder holding hushkey.exe and paths-probe.exe
//   HUSHKEY_SCRATCH      a folder for the daemon's socket and state
//   WINEPREFIX           the prepared prefix (passed on to wine unchanged)
//
// What Wine 8 does not implement, and this test therefore leaves out: mute
// notifications (RegisterControlChangeNotify succeeds, OnNotify never comes),
// default-change notifications, the policy-configuration class (creating it
// fails with REGDB_E_CLASSNOTREG), and a mute flag shared by the endpoint:
// Wine keeps it inside each endpoint-volume object and does not pass it to
// PulseAudio. A mute made by a key is thus seen only by the process that
// made it, through the audio layer's endpoint-volume cache, and only when the
// key state is read again (a later "willAppear"). The defaults are Wine's
// "PulseAudio" endpoints, which follow PulseAudio's own defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Generous: the first Wine process of a prefix starts its wineserver.
constexpr auto kTimeout = 60s;
const std::string& kMute = ActionUUIDs::kMute;
const std::string& kToggle = ActionUUIDs::kToggle;
const std::string kUuid = "wine-plugin-uuid";

// The endpoints that the daemon offers, by the names Wine must report.
const std::vector<std::string> kSinks = {"Hushkey Test Speakers", "Hushkey Test Headset Ünïcode"};
const std::vector<std::string> kSources = {"Hushkey Test Microphone", "Hushkey Test Webcam Mic"};

std::string RequiredEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run this test through scripts/windows-test.sh";
    return {};
  }
  return value;
}

// What Wine children get on top of our environment (which has no DISPLAY):
// quiet, and a UTF-8 locale, so that Wine maps the bundle path's non-ASCII folder name.
std::map<std::string, std::string> WineEnvironment(const std::string& pulseServer) {
  return {{"WINEDEBUG", "-all"}, {"LC_ALL", "C.UTF-8"}, {"PULSE_SERVER", pulseServer}};
}

// The daemon's null sinks and sources, hushkey_sink<i> and hushkey_source<i>,
// described by kSinks and kSources; the first of each is the default.
PulseSetup TestDevices() {
  PulseSetup setup;
  for (size_t i = 0; i < kSinks.size(); ++i) {
    setup.sinks.push_back({"hushkey_sink" + std::to_string(i), kSinks[i]});
  }
  for (size_t i = 0; i < kSources.size(); ++i) {
    setup.sources.push_back({"hushkey_source" + std::to_string(i), kSources[i]});
  }
  setup.defaultSink = setup.sinks.front().name;
  setup.defaultSource = setup.sources.front().name;
  return setup;
}

// The Windows form under which Wine shows a Unix path: drive Z: is "/".
std::string WinePathOf(const fs::path& unixPath) {
  std::string text = "Z:" + unixPath.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Runs a command line through popen and returns its standard output with the
// Windows line ends turned into "\n".
std::optional<std::string> Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    text.append(buffer.data(), n);
  }
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wine = RequiredEnvironment("HUSHKEY_WINE");
    bin = RequiredEnvironment("HUSHKEY_WINDOWS_BIN");
    const std::string scratch = RequiredEnvironment("HUSHKEY_SCRATCH");
    if (wine.empty() || bin.empty() || scratch.empty()) {
      return;
    }
    daemon =
        new PulseDaemon(PulseServerKind::PulseAudio, fs::path(scratch) / "pulse", TestDevices());
    if (!daemon->Start(kTimeout)) {
      ADD_FAILURE() << "the PulseAudio daemon did not come up: " << daemon->Failure();
    }
  }

  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

  void SetUp() override {
    if (daemon == nullptr) {
      GTEST_FAIL() << "no test environment";
    }
  }

  static std::string wine;
  static fs::path bin;
  static PulseDaemon* daemon;
};

std::string WineTest::wine;
fs::path WineTest::bin;
PulseDaemon* WineTest::daemon = nullptr;

TEST_F(WineTest, PathHelpersSeeTheModuleAndTheBundleAboveIt) {
  // `timeout` keeps a hanging Wine from hanging the test.
  std::string command = "timeout 60 env ";
  for (const auto& [name, value] : WineEnvironment(daemon->Server())) {
    command += name + "=" + ShellQuoted(value) + " ";
  }
  command += ShellQuoted(wine) + " " + ShellQuoted((bin / "paths-probe.exe").string());
  const auto output = Output(command);
  ASSERT_TRUE(output);

  const std::string expected = "ExecutablePath=" + WinePathOf(bin / "paths-probe.exe") + "\n" +
                               "PluginFolder=" + WinePathOf(bin.parent_path()) + "\n" +
                               "NativePath=C:\\a/b\n";
  EXPECT_EQ(*output, expected);
}

// One run of hushkey.exe under Wine, driven by the fake host.
class WinePluginTest : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    plugin = std::make_unique<PluginProcess>(
        Launch(
            HostCommandLine((bin / "hushkey.exe").string(), host.Port(), kUuid, DefaultInfoJson())),
        WineEnvironment(daemon->Server()));
    ASSERT_TRUE(host.WaitForConnection(kTimeout)) << "hushkey.exe did not connect";
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout));
    EXPECT_EQ(host.Messages()[0].text, R"({"event":"registerPlugin","uuid":")" + kUuid + R"("})");
  }

  void TearDown() override {
    if (!plugin) {
      return;
    }
    host.CloseConnection();
    EXPECT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0))
        << "hushkey.exe did not end cleanly";
  }

  std::vector<std::string> Launch(std::vector<std::string> argv) {
    argv.insert(argv.begin(), wine);
    return argv;
  }

  // Asks for the device list on `context` and waits for the reply. Host
  // events are handled in order, so once it is here every message caused by
  // an earlier event is here too. Returns the reply's payload.
  json DeviceList(const std::string& context, const std::string& action = kMute) {
    const size_t from = host.MessageCount();
    host.SendEvent(FakeHost::SendToPlugin(action, context, {{"event", "getDeviceList"}}));
    const auto at = host.WaitFor(
        [&](const FakeHost::Message& m) {
          const json j = json::parse(m.text, nullptr, false);
          return j.value("event", "") == "sendToPropertyInspector" &&
                 j.value("context", "") == context;
        },
        kTimeout, from);
    if (!at) {
      ADD_FAILURE() << "no device list for " << context;
      return json::object();
    }
    return json::parse(host.Messages()[*at].text)["payload"];
  }

  // The parsed messages for `context` with the event `event`, from index `from`.
  std::vector<json> MessagesFor(const std::string& context, const std::string& event, size_t from) {
    std::vector<json> found;
    const auto messages = host.Messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const json j = json::parse(messages[i].text, nullptr, false);
      if (j.value("event", "") == event && j.value("context", "") == context) {
        found.push_back(j);
      }
    }
    return found;
  }

  // Sends the key events `events` of one key, waits until they are handled,
  // and returns the states sent for that key meanwhile.
  std::vector<int> StatesAfter(const std::vector<json>& events) {
    const std::string context = events.front()["context"];
    const size_t from = host.MessageCount();
    for (const json& e : events) {
      host.SendEvent(e);
    }
    DeviceList(context, events.front()["action"]);
    std::vector<int> states;
    for (const json& m : MessagesFor(context, "setState", from)) {
      states.push_back(m["payload"]["state"].get<int>());
    }
    return states;
  }

  // The id of the endpoint whose display name is `name` in `devices`.
  static std::string IdNamed(const json& devices, const std::string& name) {
    for (const auto& [id, device] : devices.items()) {
      if (device.value("displayName", "") == name) {
        return id;
      }
    }
    return {};
  }

  FakeHost host;
  std::unique_ptr<PluginProcess> plugin;
};

TEST_F(WinePluginTest, DeviceListNamesThePulseAudioEndpointsAndTheFourDefaults) {
  const json reply = DeviceList("list-key");
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.value("event", ""), "getDeviceList");

  const struct {
    const char* member;
    const std::vector<std::string>& names;
  } lists[] = {{"outputDevices", kSinks}, {"inputDevices", kSources}};
  for (const auto& list : lists) {
    const json& devices = reply[list.member];
    for (const std::string& name : list.names) {
      const std::string id = IdNamed(devices, name);
      ASSERT_FALSE(id.empty()) << name << " missing from " << list.member << ": " << devices.dump();
      const json& device = devices[id];
      EXPECT_EQ(device.value("id", ""), id);
      EXPECT_EQ(device.value("state", ""), "connected") << name;
      EXPECT_TRUE(device.contains("interfaceName") && device.contains("endpointName"))
          << device.dump();
    }
  }

  const json& defaults = reply["defaultDevices"];
  ASSERT_EQ(defaults.size(), 4u) << defaults.dump();
  const std::map<std::string, const char*> listOfDefault = {
      {"com.velquist.calmline.deviceIds.defaultInput", "inputDevices"},
      {"com.velquist.calmline.deviceIds.communicationsInput", "inputDevices"},
      {"com.velquist.calmline.deviceIds.defaultOutput", "outputDevices"},
      {"com.velquist.calmline.deviceIds.communicationsOutput", "outputDevices"}};
  for (const auto& [special, member] : listOfDefault) {
    const std::string id = defaults.value(special, "");
    EXPECT_FALSE(id.empty()) << special;
    EXPECT_TRUE(reply[member].contains(id)) << special << " = " << id << " is not among " << member;
  }
}

TEST_F(WinePluginTest, ToggleReleaseFlipsTheMuteFlagShownAtTheNextAppearance) {
  const std::string mic = IdNamed(DeviceList("list-key")["inputDevices"], kSources[0]);
  ASSERT_FALSE(mic.empty());
  const json settings = {{"deviceID", mic}, {"feedbackSounds", true}, {"ptt", false}};
  const auto appear = FakeHost::KeyEvent("willAppear", kToggle, "toggle-key", settings);
  const auto press = FakeHost::KeyEvent("keyDown", kToggle, "toggle-key", settings);
  const auto release = FakeHost::KeyEvent("keyUp", kToggle, "toggle-key", settings);

  // A new endpoint-volume object starts unmuted under Wine: state 1.
  std::vector<int> states = StatesAfter({appear});
  ASSERT_FALSE(states.empty()) << "no setState at willAppear";
  EXPECT_TRUE(std::all_of(states.begin(), states.end(), [](int s) { return s == 1; }));

  // No notification follows the mute, so only the next appearance shows it.
  EXPECT_TRUE(StatesAfter({press, release}).empty());
  EXPECT_EQ(StatesAfter({appear}), std::vector<int>{0});

  EXPECT_TRUE(StatesAfter({press, release}).empty());
  EXPECT_EQ(StatesAfter({appear}), std::vector<int>{1});
}

TEST_F(WinePluginTest, ReleaseOnAnUnknownEndpointShowsAnAlert) {
  const json settings = {{"deviceID", "{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}"}};
  const size_t from = host.MessageCount();
  // The failed binding at willAppear shows nothing; the release alerts.
  EXPECT_TRUE(StatesAfter({FakeHost::KeyEvent("willAppear", kMute, "lost-key", settings)}).empty());
  EXPECT_TRUE(MessagesFor("lost-key", "showAlert", from).empty());

  EXPECT_TRUE(StatesAfter({FakeHost::KeyEvent("keyDown", kMute, "lost-key", settings),
                           FakeHost::KeyEvent("keyUp", kMute, "lost-key", settings)})
                  .empty());
  EXPECT_EQ(MessagesFor("lost-key", "showAlert", from).size(), 1u);
}

TEST_F(WineTest, IncompleteCommandLineExitsWithOne) {
  PluginProcess plugin({wine, (bin / "hushkey.exe").string(), "-port", "1"},
                       WineEnvironment(daemon->Server()));
  EXPECT_EQ(plugin.WaitForExit(kTimeout), std::optional<int>(1));
}

}  // namespace
