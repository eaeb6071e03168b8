// The plugin in-process under the fake host, with the simulator driven
// directly: two microphones, "{a}" not muted and "{b}" muted, both defaults
// on "{a}". The link runs on a thread of its own, as in the executable. Time
// is a manual clock: the press modes' delays pass when the test says so.
//   class MyTest : public PluginUnderHost {};
//   TEST_F(MyTest, X) { talk_.Appear(ActionUUIDs::Mute, "k1", {{"deviceID", kMicA}}, 1); }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sources/ActionUUIDs.h"
#include "Sources/QuellonStreamDeckPlugin.h"
#include "runtime/RequestedSounds.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "support/HostConversation.h"
#include "support/ManualClock.h"
#include "support/PluginMessages.h"
#include "tools/fakehost/FakeHost.h"

class PluginUnderHost : public ::testing::Test {
 protected:
  static constexpr std::chrono::seconds kTimeout{20};
  inline static const std::string kMicA = "{0.0.1.00000000}.{a}";
  inline static const std::string kMicB = "{0.0.1.00000000}.{b}";

  void SetUp() override {
    plugin_ = std::make_unique<QuellonStreamDeckPlugin>();
    auto& system = simaudio::System();
    system.Reset();
    system.AddEndpoint({kMicA, eCapture, DEVICE_STATE_ACTIVE, "Mic A", {}, {}});
    system.AddEndpoint({kMicB, eCapture, DEVICE_STATE_ACTIVE, "Mic B", {}, {}, /*muted=*/true});
    system.SetDefault(eCapture, eConsole, kMicA);
    system.SetDefault(eCapture, eCommunications, kMicA);
    // The setup's own notifications are delivered before anything subscribes.
    system.Flush();
    standin::ClearRequestedSounds();

    ESDClock::Install(&clock_);
    manager_ = std::make_unique<ESDConnectionManager>(host_.Port(), "uuid", "registerPlugin",
                                                      plugin_.get());
    logTo_.emplace(manager_.get());
    link_ = std::thread([this] { manager_->Run(); });
    ASSERT_TRUE(host_.WaitForConnection(kTimeout));
    ASSERT_EQ(talk_.Next(), R"({"event":"registerPlugin","uuid":"uuid"})");
  }

  void TearDown() override {
    CloseLink();
    plugin_.reset();  // unregisters every subscription
    simaudio::System().Flush();
    logTo_.reset();  // before the manager goes, and before the next test attaches its own
    ESDClock::Install(nullptr);
  }

  // Closes the host's end and waits until the plug-in's link has ended.
  void CloseLink() {
    if (link_.joinable()) {
      host_.CloseConnection();
      link_.join();
    }
  }

  void Send(const std::string& event, const std::string& action, const std::string& context,
            const nlohmann::json& settings) {
    host_.SendEvent(FakeHost::KeyEvent(event, action, context, settings));
  }

  // Everything sent before has been handled and every notification that the
  // simulator made so far has reached the I/O thread. Returns the messages
  // that the plug-in sent meanwhile.
  std::vector<std::string> Settle(const std::string& action, const std::string& context) {
    simaudio::System().Flush();
    host_.SendEvent(FakeHost::SendToPlugin(action, context, {{"event", "getDeviceList"}}));
    std::vector<std::string> sent;
    for (std::string next = talk_.Next(); !next.empty(); next = talk_.Next()) {
      if (nlohmann::json::parse(next).value("event", "") == "sendToPropertyInspector") {
        return sent;
      }
      sent.push_back(next);
    }
    ADD_FAILURE() << "no reply to the device-list request";
    return sent;
  }

  // Lets `step` of the manual clock pass once everything sent so far has been
  // handled, so that a delay armed by it is measured from before the step.
  // The tasks that come due run before any event sent afterwards is handled.
  // Returns what the plug-in sent before the step.
  std::vector<std::string> Elapse(const std::string& action, const std::string& context,
                                  ESDClock::Duration step) {
    std::vector<std::string> sent = Settle(action, context);
    clock_.Advance(step);
    return sent;
  }

  // The sounds asked for, by file name, oldest first.
  static std::vector<std::string> Sounds() {
    std::vector<std::string> names;
    for (const std::string& path : standin::RequestedSounds()) {
      names.push_back(path.substr(path.find_last_of('/') + 1));
    }
    return names;
  }

  ManualClock clock_;
  FakeHost host_;
  std::unique_ptr<QuellonStreamDeckPlugin> plugin_;
  std::unique_ptr<ESDConnectionManager> manager_;
  std::optional<ESDLog::ScopedAttachment> logTo_;
  std::thread link_;
  HostConversation talk_{host_};
};
