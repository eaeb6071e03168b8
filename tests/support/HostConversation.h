// Reads what the plug-in sent to a FakeHost in order, one message at a time,
// with the steps that tests of the plug-in repeat.
//   HostConversation talk(host);
//   talk.Appear("com.velquist.hushkey.mute", "k1", {{"deviceID", id}}, 1);
//   EXPECT_EQ(talk.Next(), PluginMessages::SetStateText("k1", 0));
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "support/PluginMessages.h"
#include "tools/fakehost/FakeHost.h"

class HostConversation {
 public:
  explicit HostConversation(FakeHost& host) : host(host) {}

  // The next message that the plug-in sent, or "" when none came in time.
  std::string Next() {
    if (!host.WaitForMessageCount(cursor + 1, kTimeout)) {
      return "";
    }
    return host.Messages()[cursor++].text;
  }

  // The message that Next() returned last.
  FakeHost::Message Last() const { return host.Messages().at(cursor - 1); }

  // The first event of a context creates its action, which the host's log sees.
  void ExpectCreatedOnFirstUse(const std::string& action, const std::string& context) {
    if (known.insert(context).second) {
      EXPECT_EQ(Next(), PluginMessages::CreatedText(action, context));
    }
  }

  // A key placed with "willAppear" shows its state twice: once when it is
  // bound to its endpoint, once for the appearance itself.
  void Appear(const std::string& action, const std::string& context, const nlohmann::json& settings,
              int state) {
    host.SendEvent(FakeHost::KeyEvent("willAppear", action, context, settings));
    ExpectCreatedOnFirstUse(action, context);
    EXPECT_EQ(Next(), PluginMessages::SetStateText(context, state));
    EXPECT_EQ(Next(), PluginMessages::SetStateText(context, state));
  }

  // Events are handled in order, so when the answer to a device-list request
  // is the next message, nothing was sent for what the plug-in handled before.
  void ExpectNothingBefore(const std::string& action, const std::string& context) {
    host.SendEvent(FakeHost::SendToPlugin(action, context, {{"event", "getDeviceList"}}));
    const std::string next = Next();
    EXPECT_EQ(nlohmann::json::parse(next, nullptr, false).value("event", ""),
              "sendToPropertyInspector")
        << next;
  }

 private:
  static constexpr std::chrono::seconds kTimeout{20};

  FakeHost& host;
  std::size_t cursor = 0;
  std::set<std::string> known;
};
