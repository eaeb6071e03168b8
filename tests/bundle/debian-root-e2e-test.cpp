// The bundle's Linux executable started in a plain Debian root that holds
// none of the build's libraries, under the fake host outside it: the chroot
// shares the network, so the plug-in reaches the host on loopback. It must
// register, work a key and exit 0 when the host closes the link, on the
// simulated audio system and without an audio server: in a root without
// libpulse, or in one whose own libpulse finds no server.
//
// Environment (scripts/debian-root-test.sh sets both, once for each root):
//   HUSHKEY_DEBIAN_ROOT    the root folder, e.g. build/debian-root/bookworm-minbase-...
//   HUSHKEY_BUNDLE_FOLDER  the built com.velquist.hushkey.sdPlugin folder
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/EndToEnd.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

using EndToEnd::kMute;
using EndToEnd::kPluginUuid;
using EndToEnd::kTimeout;

std::string Required(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class DebianRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = Required("HUSHKEY_DEBIAN_ROOT");
    const std::string bundle = Required("HUSHKEY_BUNDLE_FOLDER");
    ASSERT_FALSE(root.empty() || bundle.empty())
        << "run by scripts/debian-root-test.sh, which sets HUSHKEY_DEBIAN_ROOT and "
           "HUSHKEY_BUNDLE_FOLDER";
    ASSERT_TRUE(fs::exists(root / "bin/sh")) << root << " is no root";
    // The point of the root: none of the build's libraries are there. A root
    // with an audio server of its own holds that server's libpulse.
    for (const auto& entry : fs::recursive_directory_iterator(root / "usr/lib")) {
      const std::string name = entry.path().filename().string();
      ASSERT_NE(name.rfind("libfmt.so", 0), 0u) << "the root holds " << entry.path();
      if (name.rfind("libpulse.so", 0) == 0) {
        rootLibpulse = entry.path();
      }
    }
    // The plug-in folder as a host lays it out, inside the root.
    inside = fs::path("/tmp") / fmt::format("hushkey-root-test-{}", ::getpid()) /
             "com.velquist.hushkey.sdPlugin";
    fs::remove_all(Outside(inside.parent_path()));
    fs::create_directories(Outside(inside));
    fs::copy(bundle, Outside(inside), fs::copy_options::recursive);
  }

  void TearDown() override {
    if (!inside.empty()) {
      fs::remove_all(Outside(inside.parent_path()));
    }
  }

  // A path inside the root as the host sees it.
  fs::path Outside(const fs::path& path) const { return root / path.relative_path(); }

  // Starts the executable inside the root, as the host would start it.
  std::unique_ptr<PluginProcess> Start(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> argv = {"/usr/sbin/chroot", root.string()};
    for (auto& entry : HostCommandLine((inside / "bin/hushkey").string(), host.Port(), kPluginUuid,
                                       DefaultInfoJson())) {
      argv.push_back(std::move(entry));
    }
    return std::make_unique<PluginProcess>(argv, environment);
  }

  // The registration comes first; a placed Mute key then shows a state or
  // the unavailable face; closing the link ends the process with 0.
  void ExpectRegistersWorksAKeyAndExits(PluginProcess& plugin, const std::string& keyAnswer) {
    ASSERT_TRUE(host.WaitForMessageCount(1, kTimeout)) << "the plug-in never registered";
    EXPECT_EQ(json::parse(host.Messages().at(0).text),
              json({{"event", "registerPlugin"}, {"uuid", kPluginUuid}}));
    host.SendEvent(FakeHost::KeyEvent("willAppear", kMute, "k1", json::object()));
    EXPECT_TRUE(host.WaitFor(
        [&](const FakeHost::Message& m) { return m.text.find(keyAnswer) != std::string::npos; },
        kTimeout))
        << "no " << keyAnswer << " for the key";
    host.CloseConnection();
    EXPECT_EQ(plugin.WaitForExit(kTimeout), 0);
  }

  fs::path root;
  fs::path rootLibpulse;  // empty: the root has no libpulse
  fs::path inside;
  FakeHost host;
};

TEST_F(DebianRootTest, RegistersAndWorksOnTheSimulatedAudioSystem) {
  auto plugin = Start({{"HUSHKEY_AUDIO_SCENARIO", "builtin"}});
  ExpectRegistersWorksAKeyAndExits(*plugin, R"("event":"setState")");
}

// The PulseAudio backend is chosen, and either libpulse is not there to be
// loaded or the root's own libpulse finds no server at the socket it is given:
// the plug-in still starts and the key says it cannot control the microphone.
TEST_F(DebianRootTest, RegistersWithoutAnAudioServerAndShowsTheKeyUnavailable) {
  std::map<std::string, std::string> environment = {{"HUSHKEY_AUDIO_SCENARIO", ""}};
  if (!rootLibpulse.empty()) {
    environment["PULSE_SERVER"] = "unix:" + (inside.parent_path() / "no-server").string();
  }
  auto plugin = Start(environment);
  ExpectRegistersWorksAKeyAndExits(*plugin, R"("event":"setImage")");
}

}  // namespace
