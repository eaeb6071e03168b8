// The plugin in-process under the fake host: what the keys show when the
// audio system changes by itself (another program, a new default), with no
// host event behind it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "Sources/ActionUUIDs.h"
#include "Sources/QuellonStreamDeckPlugin.h"
#include "Sources/SpecialDeviceIds.h"
#include "runtime/RequestedSounds.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "support/HostConversation.h"
#include "support/PluginMessages.h"
#include "tools/fakehost/FakeHost.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr auto kTimeout = 20s;
const std::string& kMute = ActionUUIDs::Mute;
const std::string& kToggle = ActionUUIDs::Toggle;
const std::string kMicA = "{0.0.1.00000000}.{a}";
const std::string kMicB = "{0.0.1.00000000}.{b}";

const auto& SetState = plugin_messages::SetStateText;
const auto& ShowAlert = plugin_messages::ShowAlertText;

std::string LogLine(const std::string& message) {
  return plugin_messages::LogText("BaseMuteAction.cpp: " + message);
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_unique<QuellonStreamDeckPlugin>();
    auto& system = simaudio::System();
    system.Reset();
    system.AddEndpoint({kMicA, eCapture, DEVICE_STATE_ACTIVE, "Mic A", {}, {}});
    system.AddEndpoint({kMicB, eCapture, DEVICE_STATE_ACTIVE, "Mic B", {}, {}, /*muted=*/true});
    system.SetDefault(eCapture, eConsole, kMicA);
    system.SetDefault(eCapture, eCommunications, kMicA);
    // The set-up's own notifications are delivered before any key listens.
    system.Flush();

    manager_ = std::make_unique<ESDConnectionManager>(host_.Port(), "uuid", "registerPlugin",
                                                      plugin_.get());
    ESDLog::AttachConnectionManager(manager_.get());
    link_ = std::thread([this] { manager_->Run(); });
    ASSERT_TRUE(host_.WaitForConnection(kTimeout));
    ASSERT_EQ(talk_.Next(), R"({"event":"registerPlugin","uuid":"uuid"})");
  }

  void TearDown() override {
    host_.CloseConnection();
    link_.join();
    plugin_.reset();  // unregisters every subscription
    simaudio::System().Flush();
  }

  // A key placed with a concrete or special device id.
  void Appear(const std::string& action, const std::string& context, const std::string& device,
              int state) {
    talk_.Appear(action, context, {{"deviceID", device}}, state);
  }

  // Everything the simulator has delivered has been handed to the I/O
  // thread, before the marker request that follows.
  void ExpectNothingElse(const std::string& context) {
    simaudio::System().Flush();
    talk_.ExpectNothingBefore(kMute, context);
  }

  FakeHost host_;
  std::unique_ptr<QuellonStreamDeckPlugin> plugin_;
  std::unique_ptr<ESDConnectionManager> manager_;
  std::thread link_;
  HostConversation talk_{host_};
};

TEST_F(BindingTest, AnotherProgramsChangesReachTheKey) {
  Appear(kToggle, "k1", kMicA, 1);
  simaudio::System().SetMuted(kMicA, true);
  EXPECT_EQ(talk_.Next(), SetState("k1", 0));
  // A level change reports the unchanged flag, and the key shows it again.
  simaudio::System().SetVolume(kMicA, 0.25f);
  EXPECT_EQ(talk_.Next(), SetState("k1", 0));
  ExpectNothingElse("k1");
}

TEST_F(BindingTest, DefaultChangeRebindsOnlyTheKeysThatFollowIt) {
  Appear(kMute, "console", SpecialDeviceIds::DefaultInput, 1);
  Appear(kMute, "comms", SpecialDeviceIds::CommunicationsInput, 1);
  Appear(kMute, "fixed", kMicA, 1);
  ExpectNothingElse("fixed");

  simaudio::System().SetDefault(eCapture, eConsole, kMicB);
  EXPECT_EQ(talk_.Next(),
            LogLine(fmt::format("Special device change: old device: '{}' - new device: '{}'", kMicA,
                                kMicB)));
  EXPECT_EQ(talk_.Next(),
            LogLine("Invoking RealDeviceDidChange from callback for context console"));
  EXPECT_EQ(talk_.Next(), SetState("console", 0));
  ExpectNothingElse("fixed");

  // The rebound key has left its old endpoint; the others are still on it.
  simaudio::System().SetMuted(kMicA, true);
  std::set<std::string> shown = {talk_.Next(), talk_.Next()};
  EXPECT_EQ(shown, (std::set<std::string>{SetState("comms", 0), SetState("fixed", 0)}));
  ExpectNothingElse("fixed");
}

TEST_F(BindingTest, FailedRebindingAlertsUntilAUsableDefaultReturns) {
  Appear(kMute, "k1", SpecialDeviceIds::DefaultInput, 1);
  // The default microphone goes away: no endpoint holds the role any more.
  simaudio::System().RemoveEndpoint(kMicA);
  EXPECT_EQ(talk_.Next(), LogLine(fmt::format(
                              "Special device change: old device: '{}' - new device: ''", kMicA)));
  EXPECT_EQ(talk_.Next(), LogLine("Invoking RealDeviceDidChange from callback for context k1"));
  EXPECT_EQ(talk_.Next(), ShowAlert("k1"));
  host_.SendEvent(
      FakeHost::KeyEvent("keyUp", kMute, "k1", {{"deviceID", SpecialDeviceIds::DefaultInput}}));
  EXPECT_EQ(talk_.Next(), ShowAlert("k1"));

  simaudio::System().SetDefault(eCapture, eConsole, kMicB);
  EXPECT_EQ(talk_.Next(), LogLine(fmt::format(
                              "Special device change: old device: '' - new device: '{}'", kMicB)));
  EXPECT_EQ(talk_.Next(), LogLine("Invoking RealDeviceDidChange from callback for context k1"));
  EXPECT_EQ(talk_.Next(), SetState("k1", 0));  // Mic B is muted
}

TEST_F(BindingTest, ReleaseOnAnEndpointThatWentAwayShowsAnAlert) {
  Appear(kMute, "k1", kMicA, 1);
  simaudio::System().RemoveEndpoint(kMicA);
  host_.SendEvent(FakeHost::KeyEvent("keyUp", kMute, "k1", {{"deviceID", kMicA}}));
  EXPECT_EQ(talk_.Next(), ShowAlert("k1"));
  EXPECT_TRUE(standin::RequestedSounds().empty());
}

}  // namespace
