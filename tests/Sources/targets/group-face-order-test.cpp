// What a group key shows when its members change while a host event that
// reads the group waits on the I/O thread: the face follows the newest state,
// also when notifications of several changes arrive merged. The I/O context
// runs here, one handler at a time, so the order is the test's.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "fuzz/UnusedPort.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDInboundDispatch.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "tools/fakehost/FakeHost.h"

namespace {

using json = nlohmann::json;

const std::string kMicA = "{0.0.1.00000000}.{a}";
const std::string kMicB = "{0.0.1.00000000}.{b}";

class GroupFaceOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& system = SimAudio::System();
    system.Reset();
    system.AddEndpoint({kMicA, eCapture, DEVICE_STATE_ACTIVE, "Mic A", {}, {}});
    system.AddEndpoint({kMicB, eCapture, DEVICE_STATE_ACTIVE, "Mic B", {}, {}});
    system.Flush();
    manager =
        std::make_unique<ESDConnectionManager>(UnusedPort(), "uuid", "registerPlugin", &plugin);
    manager->Run();  // nothing listens: returns at once, leaving its I/O context to us
    io = manager->GetIOContext();
    // Runs here, where the I/O context runs.
    manager->SetOutboundObserver([this](const std::string& text) {
      const json message = json::parse(text);
      if (message.value("event", "") == "setState") {
        shownState = message["payload"].value("state", -1);
      }
    });
  }

  void TearDown() override { SimAudio::System().Flush(); }

  void Post(const std::string& event, const json& settings) {
    const std::string text = FakeHost::KeyEvent(event, ActionUUIDs::kToggle, "k1", settings).dump();
    asio::post(*io, [this, text] { DispatchInboundMessage(text, plugin); });
  }
  void SetBoth(bool muted) {
    SimAudio::System().SetMuted(kMicA, muted);
    SimAudio::System().SetMuted(kMicB, muted);
    SimAudio::System().Flush();  // the notifications are posted, not handled
  }
  void RunAll() {
    io->restart();
    while (io->poll() > 0) {
      SimAudio::System().Flush();
      io->restart();
    }
  }

  QuellonStreamDeckPlugin plugin;
  std::unique_ptr<ESDConnectionManager> manager;
  std::shared_ptr<asio::io_context> io;
  std::optional<int> shownState;
};

TEST_F(GroupFaceOrderTest, FaceFollowsTheNewestStateAfterAReadBetweenMergedNotifications) {
  const json settings = {{"deviceIDs", {kMicA, kMicB}}};
  Post("willAppear", settings);
  RunAll();
  ASSERT_EQ(shownState, std::optional<int>(1)) << "both live";

  // The host places the key again (it reads the group) while the members are
  // muted and made live again; the notifications of both changes wait
  // behind it.
  Post("willAppear", settings);
  SetBoth(true);
  io->restart();
  ASSERT_EQ(io->poll_one(), 1u);  // the appearance reads both muted
  EXPECT_EQ(shownState, std::optional<int>(0));
  SetBoth(false);
  RunAll();
  EXPECT_EQ(shownState, std::optional<int>(1)) << "both are live again";
}

}  // namespace
