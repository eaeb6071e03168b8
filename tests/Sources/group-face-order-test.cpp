// What a group key shows when its members change while a host event that
// reads the group waits on the I/O thread: the face follows the newest state,
// also when notifications of several changes arrive merged. The I/O context
// runs here, one handler at a time, so the order is the test's.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Sources/ActionUUIDs.h"
#include "Sources/QuellonStreamDeckPlugin.h"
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
    auto& system = simaudio::System();
    system.Reset();
    system.AddEndpoint({kMicA, eCapture, DEVICE_STATE_ACTIVE, "Mic A", {}, {}});
    system.AddEndpoint({kMicB, eCapture, DEVICE_STATE_ACTIVE, "Mic B", {}, {}});
    system.Flush();
    manager_ =
        std::make_unique<ESDConnectionManager>(UnusedPort(), "uuid", "registerPlugin", &plugin_);
    manager_->Run();  // nothing listens: returns at once, leaving its I/O context to us
    io_ = manager_->GetIOContext();
    // Runs here, where the I/O context runs.
    manager_->SetOutboundObserver([this](const std::string& text) {
      const json message = json::parse(text);
      if (message.value("event", "") == "setState") {
        shownState_ = message["payload"].value("state", -1);
      }
    });
  }

  void TearDown() override { simaudio::System().Flush(); }

  void Post(const std::string& event, const json& settings) {
    const std::string text = FakeHost::KeyEvent(event, ActionUUIDs::Toggle, "k1", settings).dump();
    asio::post(*io_, [this, text] { DispatchInboundMessage(text, plugin_); });
  }
  void SetBoth(bool muted) {
    simaudio::System().SetMuted(kMicA, muted);
    simaudio::System().SetMuted(kMicB, muted);
    simaudio::System().Flush();  // the notifications are posted, not handled
  }
  void RunAll() {
    io_->restart();
    while (io_->poll() > 0) {
      simaudio::System().Flush();
      io_->restart();
    }
  }

  QuellonStreamDeckPlugin plugin_;
  std::unique_ptr<ESDConnectionManager> manager_;
  std::shared_ptr<asio::io_context> io_;
  std::optional<int> shownState_;
};

TEST_F(GroupFaceOrderTest, FaceFollowsTheNewestStateAfterAReadBetweenMergedNotifications) {
  const json settings = {{"deviceIDs", {kMicA, kMicB}}};
  Post("willAppear", settings);
  RunAll();
  ASSERT_EQ(shownState_, std::optional<int>(1)) << "both live";

  // The host places the key again (it reads the group) while the members are
  // muted and made live again; the notifications of both changes wait
  // behind it.
  Post("willAppear", settings);
  SetBoth(true);
  io_->restart();
  ASSERT_EQ(io_->poll_one(), 1u);  // the appearance reads both muted
  EXPECT_EQ(shownState_, std::optional<int>(0));
  SetBoth(false);
  RunAll();
  EXPECT_EQ(shownState_, std::optional<int>(1)) << "both are live again";
}

}  // namespace
