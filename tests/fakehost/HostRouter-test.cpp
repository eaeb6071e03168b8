/*
 * Feeds JSON texts to a router as if they came from an inspector or from the plugin, and checks
 * how many messages come back, for which target and with what text. The router works on a registry
 * that the tests also read directly, so a stored setting is checked at its source as well as in
 * later answers. Expected texts are compared as strings; their members stand in alphabetical
 * order, as nlohmann::json writes objects by default. The last test drives the registry alone.
 */
#include "tools/fakehost/HostRouter.h"

#include <gtest/gtest.h>

namespace {

using Target = HostRouter::Target;

class HostRouterTest : public ::testing::Test {
 protected:
  // The first key placed gets column 0, row 0, which the didReceiveSettings text expected below
  // contains.
  void SetUp() override {
    keys.Place("k1", "com.velquist.hushkey.mute", {{"feedbackSounds", true}});
  }
  // Must stay declared before the router, which is constructed from it: members are built in this
  // order and destroyed in reverse.
  KeyRegistry keys;
  HostRouter router{keys};
};

TEST_F(HostRouterTest, InspectorSendToPluginReachesThePlugin) {
  auto out = router.FromInspector(
      R"({"event":"sendToPlugin","action":"com.velquist.hushkey.mute","context":"k1","payload":{"event":"getDeviceList"}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to, Target::Plugin);
  EXPECT_EQ(out[0].text,
            R"({"action":"com.velquist.hushkey.mute","context":"k1","event":"sendToPlugin",)"
            R"("payload":{"event":"getDeviceList"}})");
}

TEST_F(HostRouterTest, InspectorSetSettingsIsStoredAndSentToThePlugin) {
  auto out =
      router.FromInspector(R"({"event":"setSettings","context":"k1","payload":{"deviceID":"d2"}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to, Target::Plugin);
  // The request names only the context and the new settings; the action and the coordinates come
  // from the key placed in SetUp.
  EXPECT_EQ(
      out[0].text,
      R"({"action":"com.velquist.hushkey.mute","context":"k1","device":"dev1","event":"didReceiveSettings",)"
      R"("payload":{"coordinates":{"column":0,"row":0},"isInMultiAction":false,"settings":{"deviceID":"d2"}}})");
  // The payload replaces the settings as a whole: feedbackSounds from SetUp is gone, not merged.
  EXPECT_EQ(keys.Find("k1")->settings, nlohmann::json({{"deviceID", "d2"}}));

  // getSettings answers the inspector with what was stored.
  auto answer = router.FromInspector(R"({"event":"getSettings","context":"k1"})");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].to, Target::Inspectors);
  EXPECT_EQ(answer[0].text, out[0].text);
}

TEST_F(HostRouterTest, PluginSendToPropertyInspectorReachesTheInspectorsAndSetSettingsIsStored) {
  auto out = router.FromPlugin(
      R"({"event":"sendToPropertyInspector","action":"com.velquist.hushkey.mute","context":"k1","payload":null})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to, Target::Inspectors);
  EXPECT_EQ(
      out[0].text,
      R"({"action":"com.velquist.hushkey.mute","context":"k1","event":"sendToPropertyInspector","payload":null})");

  // Unlike the inspector's setSettings, the plugin's own gives no message; only the registry shows
  // that it was handled.
  EXPECT_TRUE(router.FromPlugin(R"({"event":"setSettings","context":"k1","payload":{"ptt":true}})")
                  .empty());
  EXPECT_EQ(keys.Find("k1")->settings, nlohmann::json({{"ptt", true}}));
}

TEST_F(HostRouterTest, PluginGlobalSettingsAreStoredAndGivenBackWhenAskedFor) {
  const auto ask = [this] {
    return router.FromPlugin(R"({"event":"getGlobalSettings","context":"u1"})");
  };
  auto first = ask();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].to, Target::Plugin);
  // Asking before anything was set is still answered, with an empty object.
  EXPECT_EQ(first[0].text, R"({"event":"didReceiveGlobalSettings","payload":{"settings":{}}})");

  EXPECT_TRUE(router
                  .FromPlugin(R"({"event":"setGlobalSettings","context":"u1",)"
                              R"("payload":{"hardMuteLevels":{"mic":0.42}}})")
                  .empty());
  auto second = ask();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(
      second[0].text,
      R"({"event":"didReceiveGlobalSettings","payload":{"settings":{"hardMuteLevels":{"mic":0.42}}}})");
  EXPECT_EQ(keys.GlobalSettings(), nlohmann::json({{"hardMuteLevels", {{"mic", 0.42}}}}));
}

TEST_F(HostRouterTest, RoutesNothingElse) {
  // Besides events that are not routed, these hold a known event for an unknown key, valid JSON
  // that is not an object, and text that does not parse. Each must give an empty result, not an
  // exception.
  const char* fromInspector[] = {
      R"({"event":"registerPropertyInspector","uuid":"pi1"})",
      R"({"event":"getSettings","context":"unknown"})",
      R"({"event":"keyDown","context":"k1"})",
      R"(["sendToPlugin"])",
      "not json",
  };
  for (const char* text : fromInspector) {
    EXPECT_TRUE(router.FromInspector(text).empty()) << text;
  }

  const char* fromPlugin[] = {
      R"({"event":"setState","context":"k1","payload":{"state":1}})",
      R"({"event":"registerPlugin","uuid":"u1"})",
      "{",
  };
  for (const char* text : fromPlugin) {
    EXPECT_TRUE(router.FromPlugin(text).empty()) << text;
  }
  EXPECT_EQ(keys.Find("k1")->settings, nlohmann::json({{"feedbackSounds", true}}));
}

TEST(KeyRegistry, PlacesNewKeysOnTheNextFreePositionAndKeepsAKnownKeysPosition) {
  KeyRegistry keys;
  // Rows hold five keys: k4 takes column 4 of row 0, and k5 wraps to column 0 of row 1.
  for (int i = 0; i < 6; ++i) {
    keys.Place("k" + std::to_string(i), "a", {});
  }
  EXPECT_EQ(keys.Find("k4")->coordinates, nlohmann::json({{"column", 4}, {"row", 0}}));
  EXPECT_EQ(keys.Find("k5")->coordinates, nlohmann::json({{"column", 0}, {"row", 1}}));
  // Placing a known id again changes its action but not its position.
  keys.Place("k1", "b", {{"ptt", true}});
  EXPECT_EQ(keys.Find("k1")->coordinates, nlohmann::json({{"column", 1}, {"row", 0}}));
  EXPECT_EQ(keys.Find("k1")->action, "b");
  EXPECT_FALSE(keys.UpdateSettings("nope", {}));
}

}  // namespace
