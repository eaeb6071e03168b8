// The router: the per-context key and dial events reach the factory's action,
// the other events create nothing, and events without an action are logged.
#include "sdk/ESDPlugin.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "LinkedManager.h"
#include "sdk/ESDLog.h"

namespace {

using nlohmann::json;

const std::string kKnownAction = "com.velquist.hushkey.mute";

// Records each slot call as [slot, context, argument].
class RecordingAction : public ESDAction {
 public:
  RecordingAction(ESDConnectionManager* manager, const std::string& action,
                  const std::string& context, std::vector<json>& calls)
      : ESDAction(manager, action, context), calls_(calls) {}

  void DidReceiveSettings(const json& settings) override { Record("DidReceiveSettings", settings); }
  void KeyDown(const json& settings) override { Record("KeyDown", settings); }
  void KeyUp(const json& settings) override { Record("KeyUp", settings); }
  void SendToPlugin(const json& payload) override { Record("SendToPlugin", payload); }
  void WillAppear(const json& settings) override { Record("WillAppear", settings); }
  // The arguments are packed into one object, so a record keeps its three elements and one
  // comparison checks all of them.
  void DialRotate(const json& settings, int ticks, bool pressed) override {
    Record("DialRotate", json{{"settings", settings}, {"ticks", ticks}, {"pressed", pressed}});
  }
  void DialDown(const json& settings) override { Record("DialDown", settings); }
  void DialUp(const json& settings) override { Record("DialUp", settings); }
  void TouchTap(const json& settings, int x, int y, bool hold) override {
    Record("TouchTap", json{{"settings", settings}, {"x", x}, {"y", y}, {"hold", hold}});
  }

 private:
  // Building the vector first makes the record a JSON array whatever its elements are; json's own
  // braces turn a list of pairs that start with a string into an object.
  void Record(const char* slot, const json& argument) {
    calls_.push_back(json(std::vector<json>{slot, GetContext(), argument}));
  }
  // Refers to TestRouter::actionCalls, which is destroyed before the actions map there, so an
  // action must not record from its destructor.
  std::vector<json>& calls_;
};

// Creates one action per context for kKnownAction, none for anything else.
// Runs on whichever thread dispatches; each test uses one thread only.
class TestRouter : public ESDPlugin {
 public:
  std::shared_ptr<ESDAction> ActionForContext(const std::string& action,
                                              const std::string& context) override {
    // Noted before the action is checked, so refused and repeated requests count too, which lets a
    // test prove that an event never asked for an action.
    factoryCalls.push_back(context);
    if (action != kKnownAction) {
      return nullptr;
    }
    // The map is keyed by context alone. operator[] leaves an empty entry for a new context, which
    // is filled once; later events for that context get the same object.
    std::shared_ptr<ESDAction>& entry = actions[context];
    if (!entry) {
      entry = std::make_shared<RecordingAction>(mConnectionManager, action, context, actionCalls);
    }
    return entry;
  }

  std::vector<std::string> factoryCalls;
  std::map<std::string, std::shared_ptr<ESDAction>> actions;
  std::vector<json> actionCalls;
};

// Must build the same shape as RecordingAction::Record, since tests compare the two for equality.
json Call(const char* slot, const std::string& context, const json& argument) {
  return json(std::vector<json>{slot, context, argument});
}

// Only SendToPlugin hands over the whole payload; the other four pass just its settings member.
// The coordinates in the payload make the two distinguishable, and the single entry in actions
// shows that all five events shared one action.
TEST(PluginRouting, RoutesTheFiveEventsWithTheirSettingsOrWholePayload) {
  TestRouter router;
  const json settings = {{"deviceID", "{0.0.1}"}};
  const json payload = {{"settings", settings}, {"coordinates", {{"column", 1}, {"row", 0}}}};

  router.HandleDidReceiveSettings(kKnownAction, "c1", payload, "dev1");
  router.HandleKeyDown(kKnownAction, "c1", payload, "dev1");
  router.HandleKeyUp(kKnownAction, "c1", payload, "dev1");
  router.HandleWillAppear(kKnownAction, "c1", payload, "dev1");
  router.HandleSendToPlugin(kKnownAction, "c1", payload, "dev1");

  const std::vector<json> expected = {
      Call("DidReceiveSettings", "c1", settings),
      Call("KeyDown", "c1", settings),
      Call("KeyUp", "c1", settings),
      Call("WillAppear", "c1", settings),
      Call("SendToPlugin", "c1", payload),
  };
  EXPECT_EQ(router.actionCalls, expected);
  EXPECT_EQ(router.actions.size(), 1u);
}

// One dial event's payload and what reaches the action; an empty `expected`
// means the event is dropped with an error for the inbound dispatch to discard.
struct DialCase {
  // Becomes the last part of the GoogleTest test name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  // A pointer to member lets one test body drive all four dial and touch handlers, which share
  // this signature.
  void (ESDPlugin::*handler)(const std::string&, const std::string&, const json&,
                             const std::string&);
  json payload;
  json expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DialCase. Without it, a failing case would be shown as raw bytes.
void PrintTo(const DialCase& c, std::ostream* out) { *out << c.name; }

class DialRouting : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialRouting, ReadsTheMembersOrDropsTheEvent) {
  const DialCase& c = GetParam();
  TestRouter router;
  // Null is free to mean a dropped event because a recorded call is an array. The check for no
  // calls shows that the members are read before the action is called, not halfway through.
  if (c.expected.is_null()) {
    EXPECT_ANY_THROW((router.*c.handler)(kKnownAction, "d1", c.payload, "dev1"));
    EXPECT_TRUE(router.actionCalls.empty());
  } else {
    (router.*c.handler)(kKnownAction, "d1", c.payload, "dev1");
    EXPECT_EQ(router.actionCalls, std::vector<json>{c.expected});
  }
  // The factory comes first: even a dropped event registers the action.
  EXPECT_EQ(router.actions.count("d1"), 1u);
}

const json kDialSettings = {{"deviceID", "{0.0.1}"}, {"step", 10}};

json Rotation(int ticks, bool pressed, const json& settings = kDialSettings) {
  return Call("DialRotate", "d1",
              json{{"settings", settings}, {"ticks", ticks}, {"pressed", pressed}});
}

json Tap(int x, int y, bool hold, const json& settings = kDialSettings) {
  return Call("TouchTap", "d1", json{{"settings", settings}, {"x", x}, {"y", y}, {"hold", hold}});
}

// Takes a copy and adds the member to it. The empty braces in WithSettings({}) give null, which
// operator[] turns into an object, so that payload holds only settings.
json WithSettings(json payload) {
  payload["settings"] = kDialSettings;
  return payload;
}

// A missing member and a wrong one are treated differently. Without pressed, hold, tapPos or
// settings the action gets false, false, 0 and 0, or an empty object, but ticks is required. A
// member of the wrong type drops the event: 1.5, "3" and true are not accepted as ticks, nor 1 as
// pressed. Whole numbers outside int are clamped, not cast: 18446744073709551615 gives the largest
// int, where a cast would give -1. Settings are the exception and are passed on unchecked, so the
// text x reaches DialUp.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DialRouting,
    ::testing::Values(
        DialCase{"Rotate", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", -3}, {"pressed", true}, {"controller", "Encoder"}}),
                 Rotation(-3, true)},
        DialCase{"RotateWithoutPressed", &ESDPlugin::HandleDialRotate, WithSettings({{"ticks", 2}}),
                 Rotation(2, false)},
        DialCase{"RotateIgnoresUnknownMembers", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", 1}, {"coordinates", {{"column", 0}}}, {"extra", "x"}}),
                 Rotation(1, false)},
        DialCase{"RotateWithoutSettings",
                 &ESDPlugin::HandleDialRotate,
                 {{"ticks", 1}},
                 Rotation(1, false, json::object())},
        DialCase{"RotateClampsHugeTicks", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", 99999999999LL}}),
                 Rotation(std::numeric_limits<int>::max(), false)},
        DialCase{"RotateClampsHugeNegativeTicks", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", -99999999999LL}}),
                 Rotation(std::numeric_limits<int>::min(), false)},
        DialCase{"RotateClampsHugeUnsignedTicks", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", 18446744073709551615ULL}}),
                 Rotation(std::numeric_limits<int>::max(), false)},
        DialCase{"RotateTicksAsText", &ESDPlugin::HandleDialRotate, WithSettings({{"ticks", "3"}}),
                 nullptr},
        DialCase{"RotateTicksWithFraction", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", 1.5}}), nullptr},
        DialCase{"RotateTicksAsBoolean", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", true}}), nullptr},
        DialCase{"RotateWithoutTicks", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"pressed", false}}), nullptr},
        DialCase{"RotatePressedAsNumber", &ESDPlugin::HandleDialRotate,
                 WithSettings({{"ticks", 1}, {"pressed", 1}}), nullptr},
        DialCase{"RotatePayloadNotAnObject", &ESDPlugin::HandleDialRotate, nullptr, nullptr},
        DialCase{"Down", &ESDPlugin::HandleDialDown, WithSettings({{"controller", "Encoder"}}),
                 Call("DialDown", "d1", kDialSettings)},
        DialCase{"DownPayloadNotAnObject", &ESDPlugin::HandleDialDown, nullptr, nullptr},
        DialCase{"Up", &ESDPlugin::HandleDialUp, WithSettings({{"controller", "Encoder"}}),
                 Call("DialUp", "d1", kDialSettings)},
        DialCase{"UpSettingsNotAnObjectReachTheAction",
                 &ESDPlugin::HandleDialUp,
                 {{"settings", "x"}},
                 Call("DialUp", "d1", "x")},
        DialCase{"Touch", &ESDPlugin::HandleTouchTap,
                 WithSettings({{"tapPos", {12, 50}}, {"hold", true}}), Tap(12, 50, true)},
        DialCase{"TouchWithoutPositionOrHold", &ESDPlugin::HandleTouchTap, WithSettings({}),
                 Tap(0, 0, false)},
        DialCase{"TouchPositionOfOneNumber", &ESDPlugin::HandleTouchTap,
                 WithSettings({{"tapPos", {12}}}), nullptr},
        DialCase{"TouchPositionAsText", &ESDPlugin::HandleTouchTap,
                 WithSettings({{"tapPos", "12,50"}}), nullptr},
        DialCase{"TouchPositionWithFraction", &ESDPlugin::HandleTouchTap,
                 WithSettings({{"tapPos", {12.5, 50}}}), nullptr},
        DialCase{"TouchHoldAsText", &ESDPlugin::HandleTouchTap, WithSettings({{"hold", "true"}}),
                 nullptr}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST(PluginRouting, SendToPluginCanCreateTheAction) {
  TestRouter router;
  router.HandleSendToPlugin(kKnownAction, "c9", json{{"event", "getDevices"}}, "");
  EXPECT_EQ(router.actionCalls,
            std::vector<json>{Call("SendToPlugin", "c9", json{{"event", "getDevices"}})});
  EXPECT_EQ(router.actions.count("c9"), 1u);
}

TEST(PluginRouting, ObjectPayloadWithoutSettingsGivesAnEmptyObject) {
  TestRouter router;
  const json payload = {{"coordinates", {{"column", 1}, {"row", 0}}}};
  router.HandleDidReceiveSettings(kKnownAction, "c1", payload, "");
  router.HandleKeyDown(kKnownAction, "c1", payload, "");
  router.HandleKeyUp(kKnownAction, "c1", payload, "");
  router.HandleWillAppear(kKnownAction, "c1", payload, "");
  for (const json& call : router.actionCalls) {
    EXPECT_EQ(call[2], json::object()) << call[0];
  }
  // Without this count the loop above would also pass when nothing was recorded.
  EXPECT_EQ(router.actionCalls.size(), 4u);
}

TEST(PluginRouting, NonObjectPayloadRaisesAfterTheActionIsRegistered) {
  TestRouter router;
  // A plain try block lets the test look at the error's id and text. Id 305 is the library's error
  // for operator[] on an unsuitable type; FAIL returns from the test if nothing is thrown.
  try {
    router.HandleKeyUp(kKnownAction, "c1", json(nullptr), "");
    FAIL() << "expected a type error";
  } catch (const json::type_error& error) {
    EXPECT_EQ(error.id, 305);
    EXPECT_NE(
        std::string(error.what()).find("cannot use operator[] with a string argument with null"),
        std::string::npos)
        << error.what();
  }
  EXPECT_EQ(router.actions.count("c1"), 1u);
  EXPECT_TRUE(router.actionCalls.empty());
}

TEST(PluginRouting, OtherEventsNeitherCreateNorRemoveActions) {
  TestRouter router;
  router.HandleKeyDown(kKnownAction, "c1", json{{"settings", json::object()}}, "");
  // Keeping this pointer holds the first action alive, so a replacement could not get the same
  // address and the comparison below proves identity.
  const std::shared_ptr<ESDAction> first = router.actions.at("c1");

  router.HandleWillDisappear(kKnownAction, "c1", json{{"settings", json::object()}}, "");
  // c2 has not been seen before, so this also shows that a disappearing context does not ask the
  // factory for an action.
  router.HandleWillDisappear(kKnownAction, "c2", json{{"settings", json::object()}}, "");
  router.HandleDidReceiveGlobalSettings(json{{"settings", json::object()}});
  router.HandleDeviceDidConnect("dev1", json{{"name", "Deck"}});
  router.HandleDeviceDidDisconnect("dev1");
  router.HandleSystemDidWakeUp();
  // Must be checked before the next key event, which asks the factory for c1 again.
  EXPECT_EQ(router.factoryCalls, std::vector<std::string>{"c1"});

  router.HandleKeyDown(kKnownAction, "c1", json{{"settings", json::object()}}, "");
  EXPECT_EQ(router.actions.at("c1"), first);
  EXPECT_EQ(router.actionCalls.size(), 2u);
}

TEST(PluginRouting, EventsWithoutAnActionAreLoggedAndNothingElseIsSent) {
  // Declared before the link so that it is destroyed after it: the link's destructor joins the
  // thread on which the events reach this router.
  TestRouter router;
  LinkedManager link(&router);
  const ESDLog::ScopedAttachment logTo(&link.manager);
  ASSERT_TRUE(link.Start());

  // willDisappear is sent too but has no line in the expected list. The later log lines would be
  // shifted by any message it caused.
  for (const char* event :
       {"didReceiveSettings", "keyDown", "keyUp", "willAppear", "sendToPlugin", "willDisappear"}) {
    link.host.SendEvent(json{{"event", event},
                             {"action", "com.other.action"},
                             {"context", "c7"},
                             {"payload", {{"settings", json::object()}}}});
  }
  for (const char* event : {"dialRotate", "dialDown", "dialUp", "touchTap"}) {
    link.host.SendEvent(json{{"event", event},
                             {"action", "com.other.action"},
                             {"context", "d7"},
                             {"payload", {{"settings", json::object()}, {"ticks", 1}}}});
  }
  // This payload has no settings, yet the result is the usual log line.
  link.host.SendEvent(json{
      {"event", "keyDown"}, {"action", "com.other.action"}, {"context", "c8"}, {"payload", {}}});

  // The host receives serialized text, so the comparison is exact to the byte. json sorts the keys
  // of an object, which puts event before payload.
  auto logged = [](const std::string& message) {
    return json{{"event", "logMessage"}, {"payload", {{"message", "ESDPlugin.cpp: " + message}}}}
        .dump();
  };
  const std::vector<std::string> expected = {
      logged("No action for DidReceiveSettings: com.other.action c7"),
      logged("No action for keydown - com.other.action c7"),
      logged("No action for keyup - com.other.action c7"),
      logged("No action for WillAppear - com.other.action c7"),
      logged("Received plugin request for unknown action com.other.action c7"),
      logged("No action for dialRotate - com.other.action d7"),
      logged("No action for dialDown - com.other.action d7"),
      logged("No action for dialUp - com.other.action d7"),
      logged("No action for touchTap - com.other.action d7"),
      logged("No action for keydown - com.other.action c8"),
  };
  // WaitForTexts returns all the texts received so far, not just the awaited number, so an extra
  // message makes the lists differ.
  EXPECT_EQ(link.WaitForTexts(expected.size()), expected);
}

}  // namespace
