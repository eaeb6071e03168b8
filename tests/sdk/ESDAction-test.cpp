// The action bases: the command wrappers address their own key, and the
// typed settings update calls its hooks in the documented order.
#include <gtest/gtest.h>

#include <stdexcept>

#include "LinkedManager.h"
#include "RecordingPlugin.h"
#include "sdk/ESDActionWithExternalState.h"
#include "sdk/ESDLog.h"

namespace {

using nlohmann::json;

// Checks what an action sends for its key and how the typed settings base reacts to each event.
// The command and logging tests run over a linked manager and compare the exact JSON texts the
// host receives, so the link must start before anything is sent. The other tests pass a null
// manager and call the slots directly, with recording subclasses noting which hooks ran. Each slot
// is given settings JSON: a successful conversion that differs from the current settings runs
// SettingsDidChange first, and the event's own hook follows even if conversion or that change hook
// throws.
TEST(ActionCommands, AddTheActionsContextAndUuid) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin, "uuid1");
  ASSERT_TRUE(link.Start());
  ESDAction action(&link.manager, "com.velquist.hushkey.toggle", "ctx1");
  EXPECT_EQ(action.GetAction(), "com.velquist.hushkey.toggle");
  EXPECT_EQ(action.GetContext(), "ctx1");
  EXPECT_EQ(action.GetConnectionManager(), &link.manager);

  action.SetState(1);
  action.SetTitle("T", 1, 0);
  // The state of -1 leaves "state" out of the payload, while the 0 given to SetTitle is written.
  // The bare "abc" arrives with a PNG data prefix.
  action.SetImage("abc", 2, -1);
  action.SetSettings(json{{"ptt", true}});
  action.ShowAlert();
  action.ShowOk();
  action.SendToPropertyInspector(json{{"devices", json::array()}});
  action.SetFeedback(json{{"title", "Mic"}});
  action.SetFeedbackLayout("$B1");
  action.SetTriggerDescription("Mute", "Level", "Mute");

  // Whole texts can be compared because nlohmann::json keeps object members sorted by key:
  // "context" comes before "event" whatever order they were set in.
  const std::vector<std::string> expected = {
      R"({"context":"ctx1","event":"setState","payload":{"state":1}})",
      R"({"context":"ctx1","event":"setTitle","payload":{"state":0,"target":1,"title":"T"}})",
      R"({"context":"ctx1","event":"setImage","payload":{"image":"data:image/png;base64,abc","target":2}})",
      R"({"context":"ctx1","event":"setSettings","payload":{"ptt":true}})",
      R"({"context":"ctx1","event":"showAlert"})",
      R"({"context":"ctx1","event":"showOk"})",
      R"({"action":"com.velquist.hushkey.toggle","context":"ctx1","event":"sendToPropertyInspector","payload":{"devices":[]}})",
      R"({"context":"ctx1","event":"setFeedback","payload":{"title":"Mic"}})",
      R"({"context":"ctx1","event":"setFeedbackLayout","payload":{"layout":"$B1"}})",
      R"({"context":"ctx1","event":"setTriggerDescription","payload":{"push":"Mute","rotate":"Level","touch":"Mute"}})",
  };
  EXPECT_EQ(link.WaitForTexts(expected.size()), expected);
}

// A small settings record: a device and a flag that defaults to on.
struct TestSettings {
  std::string device;
  bool flag = true;
  // Every member has to take part: a difference missed here would look like unchanged settings and
  // suppress the change hook.
  bool operator==(const TestSettings& other) const {
    return device == other.device && flag == other.flag;
  }
};

// Raises for a non-object and for members of the wrong type.
void from_json(const json& j, TestSettings& settings) {
  // A missing member takes the default, but value() throws on a non-object or a wrong type. Since
  // device is assigned first, a bad flag throws after device has already been overwritten in the
  // object passed in.
  settings.device = j.value("device", std::string());
  settings.flag = j.value("flag", true);
}

// Default settings read as "/on", because the device is empty and the flag starts true.
std::string Show(const TestSettings& settings) {
  return settings.device + "/" + (settings.flag ? "on" : "off");
}

class TestAction : public ESDActionWithExternalState<TestSettings> {
 public:
  TestAction() : ESDActionWithExternalState<TestSettings>(nullptr, "com.test.action", "ctx") {}

  void SettingsDidChange(const TestSettings& oldSettings,
                         const TestSettings& newSettings) override {
    // Recorded before the throw below, so a failing change still shows up in calls. Adding
    // currentSettings proves that the base has already stored the new value when the hook runs.
    calls.push_back("change " + Show(oldSettings) + " -> " + Show(newSettings) + ", current " +
                    Show(currentSettings));
    if (throwOnChange) {
      throw std::runtime_error("binding failed");
    }
  }
  void OnWillAppear() override { calls.push_back("OnWillAppear"); }
  void OnKeyDown() override { calls.push_back("OnKeyDown"); }
  void OnKeyUp() override { calls.push_back("OnKeyUp"); }
  void OnDialRotate(int ticks, bool pressed) override {
    calls.push_back("OnDialRotate " + std::to_string(ticks) + (pressed ? " pressed" : ""));
  }
  void OnDialDown() override { calls.push_back("OnDialDown"); }
  void OnDialUp() override { calls.push_back("OnDialUp"); }
  void OnTouchTap(int x, int y, bool hold) override {
    calls.push_back("OnTouchTap " + std::to_string(x) + "," + std::to_string(y) +
                    (hold ? " hold" : ""));
  }

  const TestSettings& Current() const { return currentSettings; }

  std::vector<std::string> calls;
  bool throwOnChange = false;
};

TEST(ActionWithExternalState, SettingsUpdateOrder) {
  struct Step {
    // Only slots that take nothing but the settings fit this pointer type. DialRotate and TouchTap
    // take further arguments and are tested separately.
    void (ESDAction::*slot)(const json&);
    json settings;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  const json m1 = {{"device", "m1"}};
  // Each case starts from "/on". An explicit flag of true equals that default, so the second case
  // records nothing at all. In the last case WillAppear still reports a change from "/on" to
  // "m1/on", which it could not do if SendToPlugin had already stored m1.
  const Case cases[] = {
      {"first willAppear with the defaults",
       {{&ESDAction::WillAppear, json::object()}},
       {"OnWillAppear"}},
      {"didReceiveSettings equal to the current ones",
       {{&ESDAction::DidReceiveSettings, {{"flag", true}}}},
       {}},
      {"keyUp with changed settings",
       {{&ESDAction::KeyUp, m1}},
       {"change /on -> m1/on, current m1/on", "OnKeyUp"}},
      {"keyUp with unchanged settings",
       {{&ESDAction::KeyUp, m1}, {&ESDAction::KeyUp, m1}},
       {"change /on -> m1/on, current m1/on", "OnKeyUp", "OnKeyUp"}},
      {"keyDown with a changed flag",
       {{&ESDAction::KeyDown, {{"flag", false}}}},
       {"change /on -> /off, current /off", "OnKeyDown"}},
      {"didReceiveSettings changes, then back",
       {{&ESDAction::DidReceiveSettings, m1}, {&ESDAction::DidReceiveSettings, json::object()}},
       {"change /on -> m1/on, current m1/on", "change m1/on -> /on, current /on"}},
      {"sendToPlugin leaves the settings alone",
       {{&ESDAction::SendToPlugin, {{"settings", m1}, {"device", "m1"}}},
        {&ESDAction::WillAppear, m1}},
       {"change /on -> m1/on, current m1/on", "OnWillAppear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAction action;
    for (const Step& step : c.steps) {
      (action.*step.slot)(step.settings);
    }
    EXPECT_EQ(action.calls, c.expected);
  }
}

TEST(ActionWithExternalState, DialSlotsUpdateTheSettingsThenRunTheirHook) {
  TestAction action;
  const json m1 = {{"device", "m1"}};
  action.DialRotate(m1, -3, true);
  action.DialRotate(m1, 2, false);
  action.DialDown(m1);
  // The device goes from m1 to m2, so a change is recorded before OnDialUp. The TouchTap after it
  // carries m2 again and records only its own hook.
  action.DialUp(json{{"device", "m2"}});
  action.TouchTap(json{{"device", "m2"}}, 10, 20, true);
  const std::vector<std::string> expected = {
      "change /on -> m1/on, current m1/on",
      "OnDialRotate -3 pressed",
      "OnDialRotate 2",
      "OnDialDown",
      "change m1/on -> m2/on, current m2/on",
      "OnDialUp",
      "OnTouchTap 10,20 hold",
  };
  EXPECT_EQ(action.calls, expected);

  action.calls.clear();
  // A number cannot be read as the device string, so the conversion throws: no change is recorded,
  // yet the rotation still arrives with its ticks.
  action.DialRotate(json{{"device", 5}}, 1, false);
  EXPECT_EQ(action.calls, std::vector<std::string>{"OnDialRotate 1"});
}

// Settings that cannot be converted never drop the event: a release must
// reach its hook. from_json's error leaves the settings as they were.
TEST(ActionWithExternalState, ConversionErrorLeavesTheSettingsAndRunsTheHook) {
  // These are a non-object, an object with a wrongly typed member, and null. value() throws for
  // all three.
  for (const json& bad : {json("m1"), json{{"device", 5}}, json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    TestAction action;
    action.DidReceiveSettings(json{{"device", "m1"}});
    // Drops the change entry made by the valid settings, so that what remains comes from the bad
    // event alone.
    action.calls.clear();
    action.KeyUp(bad);
    EXPECT_EQ(action.calls, std::vector<std::string>{"OnKeyUp"});
    EXPECT_EQ(action.Current().device, "m1");
  }
}

TEST(ActionWithExternalState, ChangeHookErrorKeepsTheNewSettingsAndRunsTheEventHook) {
  TestAction action;
  action.throwOnChange = true;
  action.KeyDown(json{{"device", "m1"}});
  EXPECT_EQ(action.calls,
            (std::vector<std::string>{"change /on -> m1/on, current m1/on", "OnKeyDown"}));

  action.calls.clear();
  // The same settings again, with the hook still set to throw. No change entry appears, which
  // shows that m1 was kept although the first change hook failed.
  action.KeyDown(json{{"device", "m1"}});
  EXPECT_EQ(action.calls, std::vector<std::string>{"OnKeyDown"});
}

// Settings that report what they could not read: the member "bad" is noted.
// They have no from_json: ConvertSettings takes its place.
struct ReportingSettings {
  bool bad = false;
  bool operator==(const ReportingSettings& other) const { return bad == other.bad; }
};

void ConvertSettings(const json& j, ReportingSettings& settings,
                     std::vector<std::string>& problems) {
  // Assigned on every conversion, so JSON without the member clears an earlier true.
  settings.bad = j.is_object() && j.contains("bad");
  if (settings.bad) {
    // The problem names the JSON type and not the value: "x" gives "string" and 1 gives "number".
    problems.push_back("\"bad\" is " + std::string(j["bad"].type_name()));
  }
}

class ReportingAction : public ESDActionWithExternalState<ReportingSettings> {
 public:
  explicit ReportingAction(ESDConnectionManager* manager)
      : ESDActionWithExternalState<ReportingSettings>(manager, "com.test.action", "ctx9") {}
  void SettingsDidChange(const ReportingSettings&, const ReportingSettings&) override {}
  void OnKeyUp() override { ++keyUps; }
  int keyUps = 0;
};

std::string LoggedText(const std::string& line) {
  return json{{"event", "logMessage"}, {"payload", {{"message", line}}}}.dump();
}

// A noted problem is logged with the context and the event, once while the
// JSON stays the same (the conversion itself runs every time: it is not
// fixed), and again when the key gets other settings.
TEST(ActionWithExternalState, ProblemsAreLoggedOnceForEachNewJson) {
  RecordingPlugin plugin;
  LinkedManager link(&plugin);
  // Declared after link, so it is destroyed first and the log is detached while the manager still
  // exists.
  const ESDLog::ScopedAttachment logTo(&link.manager);
  ASSERT_TRUE(link.Start());
  ReportingAction action(&link.manager);
  const json bad = {{"bad", "x"}}, otherBad = {{"bad", 1}};
  // The first bad logs and its two repeats are silent. otherBad logs once, although both convert
  // to the same settings, so it is the JSON that counts. The empty object has no problem to log,
  // but it makes the final bad new again: three lines from seven events.
  for (const json& settings : {bad, bad, bad, otherBad, otherBad, json::object(), bad}) {
    action.KeyUp(settings);
  }
  EXPECT_EQ(action.keyUps, 7);
  action.SetState(0);  // marks the end of what the key sent
  const std::string prefix = "ESDActionWithExternalState.h: Settings of ctx9 at keyUp: ";
  const std::vector<std::string> expected = {
      LoggedText(prefix + R"("bad" is string)"),
      LoggedText(prefix + R"("bad" is number)"),
      LoggedText(prefix + R"("bad" is string)"),
      R"({"context":"ctx9","event":"setState","payload":{"state":0}})",
  };
  EXPECT_EQ(link.WaitForTexts(expected.size()), expected);
}

// Settings whose conversion depends on nothing but the JSON when "device" is
// present; every conversion is counted.
struct CountedSettings {
  std::string device;
  bool operator==(const CountedSettings& other) const { return device == other.device; }
};

// Global because from_json is a free function with no access to the action. Each case resets it
// before sending events.
int gConversions = 0;

void from_json(const json& j, CountedSettings& settings) {
  // Counted before the read, so a conversion that throws is included.
  ++gConversions;
  settings.device = j.value("device", std::string("the system's default"));
}

bool ConversionIsFixed(const json& j, const CountedSettings& /*settings*/) {
  // Without a device the result comes from a fallback that stands for something outside the JSON,
  // so equal JSON must be converted again.
  return j.contains("device");
}

class CountedAction : public ESDActionWithExternalState<CountedSettings> {
 public:
  CountedAction()
      : ESDActionWithExternalState<CountedSettings>(nullptr, "com.test.action", "ctx") {}
  void SettingsDidChange(const CountedSettings&, const CountedSettings&) override { ++changes; }
  int changes = 0;
};

TEST(ActionWithExternalState, TheSameFixedJsonIsNotConvertedAgain) {
  struct Case {
    const char* name;
    std::vector<json> events;
    int conversions, changes;
  };
  const json m1 = {{"device", "m1"}}, m2 = {{"device", "m2"}};
  // Trace of the refused case: m1 converts and changes the settings, the number 5 is counted but
  // throws, and the last m1 is still recognised as the JSON already converted, giving 2
  // conversions and 1 change. Without a device both events convert, but only the first differs
  // from the initial empty string.
  const Case cases[] = {
      {"the same settings again", {m1, m1, m1}, 1, 1},
      {"changed and back", {m1, m2, m1}, 3, 3},
      {"without a device every time", {json::object(), json::object()}, 2, 1},
      {"a refused conversion in between", {m1, json{{"device", 5}}, m1}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedAction action;
    gConversions = 0;
    for (const json& settings : c.events) {
      action.KeyUp(settings);
    }
    EXPECT_EQ(gConversions, c.conversions);
    EXPECT_EQ(action.changes, c.changes);
  }
}

}  // namespace
