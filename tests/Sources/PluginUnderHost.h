// The plugin in-process under the fake host, with the simulator driven
// directly: two microphones, "{a}" not muted and "{b}" muted, both defaults
// on "{a}". The link runs on a thread of its own, as in the executable. Time
// is a manual clock: the press modes' delays pass when the test says so.
//   class MyTest : public PluginUnderHost {};
//   TEST_F(MyTest, X) { talk.Appear(ActionUUIDs::kMute, "k1", {{"deviceID", kMicA}}, 1); }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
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
    plugin = std::make_unique<QuellonStreamDeckPlugin>();
    auto& system = SimAudio::System();
    system.Reset();
    system.AddEndpoint({kMicA, eCapture, DEVICE_STATE_ACTIVE, "Mic A", {}, {}});
    system.AddEndpoint({kMicB, eCapture, DEVICE_STATE_ACTIVE, "Mic B", {}, {}, /*muted=*/true});
    system.SetDefault(eCapture, eConsole, kMicA);
    system.SetDefault(eCapture, eCommunications, kMicA);
    SetUpAudio();
    // The setup's own notifications are delivered before anything subscribes.
    system.Flush();
    Standin::ClearRequestedSounds();

    ESDClock::Install(&clock);
    manager =
        std::make_unique<ESDConnectionManager>(host.Port(), "uuid", "registerPlugin", plugin.get());
    logTo.emplace(manager.get());
    link = std::thread([this] { manager->Run(); });
    ASSERT_TRUE(host.WaitForConnection(kTimeout));
    ASSERT_EQ(talk.Next(), R"({"event":"registerPlugin","uuid":"uuid"})");
  }

  void TearDown() override {
    CloseLink();
    plugin.reset();  // unregisters every subscription
    SimAudio::System().Flush();
    logTo.reset();  // before the manager goes, and before the next test attaches its own
    ESDClock::Install(nullptr);
  }

  // More of the simulator's contents, before the plug-in's link starts.
  virtual void SetUpAudio() {}

  // Closes the host's end and waits until the plug-in's link has ended.
  void CloseLink() {
    if (link.joinable()) {
      host.CloseConnection();
      link.join();
    }
  }

  void Send(const std::string& event, const std::string& action, const std::string& context,
            const nlohmann::json& settings) {
    host.SendEvent(FakeHost::KeyEvent(event, action, context, settings));
  }

  // Everything sent before has been handled and every notification that the
  // simulator made so far has reached the I/O thread. Returns the messages
  // that the plug-in sent meanwhile.
  std::vector<std::string> Settle(const std::string& action, const std::string& context) {
    SimAudio::System().Flush();
    host.SendEvent(FakeHost::SendToPlugin(action, context, {{"event", "getDeviceList"}}));
    std::vector<std::string> sent;
    for (std::string next = talk.Next(); !next.empty(); next = talk.Next()) {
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
    clock.Advance(step);
    return sent;
  }

  // The sounds asked for, by file name, oldest first.
  static std::vector<std::string> Sounds() {
    std::vector<std::string> names;
    for (const std::string& path : Standin::RequestedSounds()) {
      names.push_back(path.substr(path.find_last_of('/') + 1));
    }
    return names;
  }

  ManualClock clock;
  FakeHost host;
  std::unique_ptr<QuellonStreamDeckPlugin> plugin;
  std::unique_ptr<ESDConnectionManager> manager;
  std::optional<ESDLog::ScopedAttachment> logTo;
  std::thread link;
  HostConversation talk{host};
};
