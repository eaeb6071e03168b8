// The real executable against what a broken or hostile host and bad scenario
// files do: a message nested tens of thousands of levels deep, a host that
// stops reading, a close frame without a TCP close, an upgrade never
// answered, a listener that never accepts, scenario files that are not small
// regular files of valid JSON. Each once crashed, froze or kept the process.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "support/EndToEnd.h"
#include "support/HostConversation.h"
#include "support/PluginMessages.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/fakehost/ProcessStatus.h"
#include "tools/fakehost/RawHost.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

using EndToEnd::kTimeout;
const std::string kMicA = "{0.0.1.00000000}.{a1}";  // not muted

std::map<std::string, std::string> ScenarioEnvironment() {
  return {{"HUSHKEY_AUDIO_SCENARIO", HUSHKEY_E2E_SCENARIO}};
}

std::unique_ptr<PluginProcess> StartPlugin(int port) {
  return std::make_unique<PluginProcess>(
      HostCommandLine(HUSHKEY_EXECUTABLE, port, EndToEnd::kPluginUuid, DefaultInfoJson()),
      ScenarioEnvironment());
}

std::string Nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text;
  text.reserve(levels * (open.size() + close.size()) + 1);
  for (std::size_t i = 0; i < levels; ++i) {
    text += open;
  }
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) {
    text += close;
  }
  return text;
}

// ---- One message nested far too deep -------------------------------------

TEST(HostileHostTest, DeeplyNestedPayloadsAreDroppedWithOneLogLineEachAndTheKeysGoOn) {
  FakeHost host;
  HostConversation talk(host);
  const auto plugin = StartPlugin(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kTimeout));
  ASSERT_EQ(talk.Next(), EndToEnd::kRegistrationText);

  const std::string objects = Nested(60000, R"({"a":)", "}");
  const std::string arrays = Nested(90000, "[", "]");
  const std::string dropped = PluginMessages::LogText(
      "ESDInboundDispatch.cpp: Dropped an inbound message: nested deeper than 64 levels");
  for (const char* event :
       {"keyDown", "keyUp", "willAppear", "didReceiveSettings", "sendToPlugin", "dialRotate"}) {
    for (const std::string* payload : {&objects, &arrays}) {
      SCOPED_TRACE(std::string(event) + (payload == &objects ? " objects" : " arrays"));
      host.SendText(fmt::format(R"({{"event":"{}","context":"c","action":"{}","payload":{}}})",
                                event, ActionUUIDs::kToggle, *payload));
      EXPECT_EQ(talk.Next(), dropped);
    }
  }
  // The link is up and the plug-in works as before.
  talk.Appear(ActionUUIDs::kToggle, "k1", {{"deviceID", kMicA}}, 1);
  host.CloseConnection();
  EXPECT_EQ(plugin->WaitForExit(kTimeout), std::optional<int>(0));
}

// ---- A host that stops reading -------------------------------------------

TEST(HostileHostTest, AHostThatStopsReadingGetsOnlyEachKeysNewestStateAndMemoryStaysBounded) {
  constexpr int kKeys = 500;
  constexpr int kPresses = 201;  // odd: the microphone ends muted, every key shows 0
  RawHost host;
  const auto plugin = StartPlugin(host.Port());
  ASSERT_TRUE(host.AcceptAndUpgrade(kTimeout));
  ASSERT_EQ(host.ReadText(kTimeout), EndToEnd::kRegistrationText);

  const json settings = {{"deviceID", kMicA}, {"feedbackSounds", false}};
  for (int key = 0; key < kKeys; ++key) {
    host.SendText(
        FakeHost::KeyEvent("willAppear", ActionUUIDs::kToggle, fmt::format("k{}", key), settings)
            .dump());
  }
  // Every press flips the microphone, and every key shows the flip.
  const std::string press =
      FakeHost::KeyEvent("keyUp", ActionUUIDs::kToggle, "k0", settings).dump();
  for (int i = 0; i < kPresses; ++i) {
    host.SendText(press);
  }
  ProcessStatus::WaitUntilIdle(plugin->Pid());
  const long peakKilobytes = ProcessStatus::StatusKilobytes(plugin->Pid(), "VmHWM");

  // Reading again: the device list marks the end of what was queued.
  host.SendText(
      FakeHost::SendToPlugin(ActionUUIDs::kToggle, "k0", {{"event", "getDeviceList"}}).dump());
  std::map<std::string, int> lastState;
  std::size_t states = 0;
  bool sawTheList = false;
  while (const auto text = host.ReadText(kTimeout)) {
    const json message = json::parse(*text);
    if (message["event"] == "setState") {
      ++states;
      lastState[message["context"]] = message["payload"]["state"];
    } else if (message["event"] == "sendToPropertyInspector") {
      sawTheList = true;
      break;
    }
  }
  ASSERT_TRUE(sawTheList);
  ASSERT_EQ(lastState.size(), static_cast<std::size_t>(kKeys));
  for (const auto& [context, state] : lastState) {
    EXPECT_EQ(state, 0) << context;
  }
  // Superseded states were never sent: far fewer than one per key and press.
  EXPECT_LT(states, static_cast<std::size_t>(kKeys) * kPresses / 2);
  std::printf("states sent %zu of %d, peak resident %ld kB\n", states, kKeys * (kPresses + 1),
              peakKilobytes);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers' own memory would swamp the figure.
  EXPECT_LT(peakKilobytes, 64 * 1024);
#endif
}

// ---- Handshakes that never end ---------------------------------------------

enum class Stall { CloseFrameWithoutTcpClose, UpgradeNeverAnswered, NeverAccepted };

class HandshakeStallTest : public ::testing::TestWithParam<Stall> {};

// The library's own bound is 5 s for each; ours is 500 ms, so the process
// ends well before the old bound.
TEST_P(HandshakeStallTest, EndsThePluginWithinTheBound) {
  RawHost host;
  const auto plugin = StartPlugin(host.Port());
  switch (GetParam()) {
    case Stall::CloseFrameWithoutTcpClose:
      ASSERT_TRUE(host.AcceptAndUpgrade(kTimeout));
      ASSERT_TRUE(host.ReadText(kTimeout));
      host.SendCloseFrame();
      break;
    case Stall::UpgradeNeverAnswered:
      ASSERT_TRUE(host.Accept(kTimeout));
      break;
    case Stall::NeverAccepted:
      break;
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(plugin->WaitForExit(3s), std::optional<int>(0));
  std::printf("exited after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
}

INSTANTIATE_TEST_SUITE_P(Stalls, HandshakeStallTest,
                         ::testing::Values(Stall::CloseFrameWithoutTcpClose,
                                           Stall::UpgradeNeverAnswered, Stall::NeverAccepted),
                         [](const ::testing::TestParamInfo<Stall>& info) {
                           switch (info.param) {
                             case Stall::CloseFrameWithoutTcpClose:
                               return "CloseFrameWithoutTcpClose";
                             case Stall::UpgradeNeverAnswered:
                               return "UpgradeNeverAnswered";
                             default:
                               return "NeverAccepted";
                           }
                         });

// ---- Scenario files that are not small regular files of valid JSON -------

struct BadFile {
  const char* name;
  const char* content;  // nullptr: the path is special (a FIFO, a device)
  const char* path;
  const char* fault;
};

class BadScenarioFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadScenarioFileTest, EndsTheProcessWithOneLineAndCodeOne) {
  const BadFile& bad = GetParam();
  const auto folder = std::filesystem::temp_directory_path() /
                      fmt::format("hushkey-bad-scenario-{}-{}", ::getpid(), bad.name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string path = bad.path != nullptr ? bad.path : (folder / "scenario.json").string();
  if (bad.content != nullptr) {
    std::ofstream(path) << bad.content;
  } else if (bad.path == nullptr) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  const auto errors = folder / "stderr";
  // `timeout` ends a process that would block (on a FIFO) or read forever.
  const std::string command = fmt::format(
      "HUSHKEY_AUDIO_SCENARIO='{}' timeout 20 '{}' -port 1 -pluginUUID u -registerEvent r "
      "-info '{{}}' 2>'{}'",
      path, HUSHKEY_EXECUTABLE, errors.string());
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream read(errors);
  const std::string text((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, fmt::format("hushkey: cannot use the audio scenario file \"{}\": {}\n", path,
                              bad.fault));
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadScenarioFileTest,
    ::testing::Values(BadFile{"NumberOutOfRange",
                              R"({"endpoints": [{"id": "a", "flow": "capture", "volume": 1e400}]})",
                              nullptr, "not valid JSON: number overflow parsing '1e400'"},
                      BadFile{"DuplicateMember",
                              R"({"endpoints": [], "endpoints": [{"id": "a", "flow": "capture"}]})",
                              nullptr, "duplicate member \"endpoints\""},
                      BadFile{"Fifo", nullptr, nullptr, "not a regular file"},
                      BadFile{"DevZero", nullptr, "/dev/zero", "not a regular file"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

}  // namespace
