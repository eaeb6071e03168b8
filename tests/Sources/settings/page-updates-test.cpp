// Settings pages that the host keeps loaded and only shows and hides: the
// plug-in sends a shown page the device list (and an app key's page the
// recording programs) when it appears and whenever they change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "support/ProgramSession.h"

namespace {

using nlohmann::json;

const std::string kMicC = "{0.0.1.00000000}.{c}";

class PageUpdatesTest : public PluginUnderHost {
 protected:
  static SimAudio::SimulatedAudioSystem& Sim() { return SimAudio::System(); }

  void Page(const std::string& event, const std::string& action, const std::string& context) {
    host.SendEvent({{"event", event}, {"action", action}, {"context", context}, {"device", "d"}});
  }

  // The lists sent to the page of `context` since the last call, each as
  // "<event>" of its payload with the payload. A key whose page is not shown
  // asks twice for the device list: the update that the notifications made
  // stale is posted before the second request is read.
  std::vector<json> Pushed(const std::string& context) {
    Sim().Flush();
    std::vector<json> pushed;
    for (int round = 0; round < 2; ++round) {
      host.SendEvent(
          FakeHost::SendToPlugin(ActionUUIDs::kMute, "probe", {{"event", "getDeviceList"}}));
      for (std::string next = talk.Next();; next = talk.Next()) {
        if (next.empty()) {
          ADD_FAILURE() << "no answer to the probe's request";
          return pushed;
        }
        const json message = json::parse(next);
        if (message.value("event", "") != "sendToPropertyInspector") {
          continue;  // a log line
        }
        if (message.value("context", "") == "probe") {
          break;
        }
        EXPECT_EQ(message.value("context", ""), context) << next;
        pushed.push_back(message["payload"]);
      }
    }
    return pushed;
  }

  static std::vector<std::string> Events(const std::vector<json>& pushed) {
    std::vector<std::string> events;
    for (const json& payload : pushed) {
      events.push_back(payload.value("event", ""));
    }
    return events;
  }
};

TEST_F(PageUpdatesTest, AShownPageGetsTheDeviceListWhenItAppearsAndAfterEachChangeUntilHidden) {
  Page("propertyInspectorDidAppear", ActionUUIDs::kMute, "k1");
  std::vector<json> pushed = Pushed("k1");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getDeviceList"});
  EXPECT_TRUE(pushed[0]["inputDevices"].contains(kMicA));
  EXPECT_TRUE(pushed[0]["inputDevices"].contains(kMicB));
  EXPECT_EQ(pushed[0]["defaultDevices"].value(SpecialDeviceIds::DefaultInput, ""), kMicA);

  // A microphone plugged in while the page is shown.
  Sim().AddEndpoint({kMicC, eCapture, DEVICE_STATE_ACTIVE, "Mic C", {}, {}});
  pushed = Pushed("k1");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getDeviceList"});
  EXPECT_EQ(pushed[0]["inputDevices"][kMicC].value("displayName", ""), "Mic C");

  // A new default, then an unplugged microphone: the list says so.
  Sim().SetDefault(eCapture, eConsole, kMicB);
  pushed = Pushed("k1");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getDeviceList"});
  EXPECT_EQ(pushed[0]["defaultDevices"].value(SpecialDeviceIds::DefaultInput, ""), kMicB);
  Sim().SetState(kMicC, DEVICE_STATE_UNPLUGGED);
  pushed = Pushed("k1");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getDeviceList"});
  EXPECT_NE(pushed[0]["inputDevices"][kMicC].value("state", ""), "connected");

  // A mute changes no list; a hidden page is sent nothing.
  Sim().SetMuted(kMicA, true);
  EXPECT_TRUE(Pushed("k1").empty());
  Page("propertyInspectorDidDisappear", ActionUUIDs::kMute, "k1");
  EXPECT_TRUE(Pushed("k1").empty());  // the page is hidden before the next change
  Sim().RemoveEndpoint(kMicC);
  EXPECT_TRUE(Pushed("k1").empty());

  // Shown again: the list as it is now, at once.
  Page("propertyInspectorDidAppear", ActionUUIDs::kMute, "k1");
  pushed = Pushed("k1");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getDeviceList"});
  EXPECT_FALSE(pushed[0]["inputDevices"].contains(kMicC));
}

TEST_F(PageUpdatesTest, TheCommunicationsIdsAreListedOnlyWhereTheSystemHasThatRole) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "with the role" : "without it");
    Sim().SetCommunicationsRoleOffered(offered);
    Page("propertyInspectorDidAppear", ActionUUIDs::kToggle, "k1");
    const std::vector<json> pushed = Pushed("k1");
    ASSERT_EQ(Events(pushed), std::vector<std::string>{"getDeviceList"});
    const json& defaults = pushed[0]["defaultDevices"];
    EXPECT_TRUE(defaults.contains(SpecialDeviceIds::DefaultInput));
    EXPECT_TRUE(defaults.contains(SpecialDeviceIds::DefaultOutput));
    EXPECT_EQ(defaults.contains(SpecialDeviceIds::CommunicationsInput), offered);
    EXPECT_EQ(defaults.contains(SpecialDeviceIds::CommunicationsOutput), offered);
    Page("propertyInspectorDidDisappear", ActionUUIDs::kToggle, "k1");
  }
}

TEST_F(PageUpdatesTest, AnAppKeysShownPageAlsoGetsTheRecordingProgramsAsTheyChange) {
  Sim().StartCapture(kMicA, TestSupport::ProgramSession("rec", 41, "/usr/bin/recorder"));
  Page("propertyInspectorDidAppear", ActionUUIDs::kApp, "app");
  std::vector<json> pushed = Pushed("app");
  ASSERT_EQ(Events(pushed), (std::vector<std::string>{"getDeviceList", "getAppList"}));
  EXPECT_EQ(pushed[1]["apps"], json::parse(R"([{"name":"recorder","executable":"recorder"}])"));

  Sim().StartCapture(
      kMicB, TestSupport::ProgramSession("chat", 40, "/usr/bin/voicechat", false, "Voice Chat"));
  pushed = Pushed("app");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getAppList"});
  EXPECT_EQ(pushed[0]["apps"].size(), 2u);

  // A program on a microphone plugged in after the page appeared.
  Sim().AddEndpoint({kMicC, eCapture, DEVICE_STATE_ACTIVE, "Mic C", {}, {}});
  EXPECT_EQ(Events(Pushed("app")), std::vector<std::string>{"getDeviceList"});
  Sim().StartCapture(kMicC, TestSupport::ProgramSession("late", 42, "/usr/bin/latecomer"));
  pushed = Pushed("app");
  ASSERT_EQ(Events(pushed), std::vector<std::string>{"getAppList"});
  EXPECT_EQ(pushed[0]["apps"].size(), 3u);

  Sim().StopCapture(kMicB, "chat");
  Sim().StopCapture(kMicA, "rec");
  Sim().StopCapture(kMicC, "late");
  pushed = Pushed("app");
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(Events(pushed), std::vector<std::string>(pushed.size(), "getAppList"));
  EXPECT_EQ(pushed.back()["apps"], json::array());
}

}  // namespace
