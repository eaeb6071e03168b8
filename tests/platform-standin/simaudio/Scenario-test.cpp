// The scenario file: what a good file gives, every kind of fault with the
// message that names it, and the start-up refusal of an unusable file.
#include "simaudio/Scenario.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "simaudio/SimulatedAudioSystem.h"
#include "simaudio/TimelineClock.h"
#include "support/ManualTimelineClock.h"

namespace {

using SimAudio::ParseScenario;
using SimAudio::Scenario;
using SimAudio::ScenarioError;

// The two endpoints are opposites. "mic" gives just an id and a flow, so what is checked on it are
// the values the parser fills in; "spk" gives each of the other members tested here a value that
// differs from its default, so a member that was skipped while reading would show up as the
// default.
TEST(ScenarioTest, ReadsEveryMemberAndAppliesTheDefaults) {
  // The raw string needs its "json" delimiter: the text holds "Speakers (Dock)", and its closing
  // bracket followed by a quote would end a plain raw string in the middle of the JSON.
  const Scenario scenario = ParseScenario(R"json({
    "endpoints": [
      {"id": "mic", "flow": "capture"},
      {"id": "spk", "flow": "render", "state": "unplugged", "friendlyName": "Speakers (Dock)",
       "interfaceName": "Dock", "description": "Speakers", "muted": true, "volume": 0.25,
       "endpointVolume": false}
    ],
    "defaults": {"render": {"communications": "spk"}, "capture": {"console": "mic", "multimedia": "mic"}}
  })json");

  // ASSERT and not EXPECT, because the lines below index into the vector; with fewer endpoints
  // they would read past its end.
  ASSERT_EQ(scenario.endpoints.size(), 2u);
  const auto& mic = scenario.endpoints[0];
  EXPECT_EQ(mic.id, "mic");
  EXPECT_EQ(mic.flow, eCapture);
  EXPECT_EQ(mic.state, DWORD{DEVICE_STATE_ACTIVE});
  // A name that the file leaves out stays unset, which is not the same as an empty string. One
  // name that is set is enough to fail this line.
  EXPECT_FALSE(mic.friendlyName || mic.interfaceName || mic.description);
  EXPECT_FALSE(mic.muted);
  // Exact comparison of floats is sound here: 1.0, and the 0.25 and 0.5 used further on, are held
  // exactly in binary, so no rounding comes in between the JSON text and the float. A value such
  // as 0.1 would need more care.
  EXPECT_EQ(mic.volume, 1.0f);
  EXPECT_TRUE(mic.endpointVolume);

  const auto& spk = scenario.endpoints[1];
  EXPECT_EQ(spk.flow, eRender);
  EXPECT_EQ(spk.state, DWORD{DEVICE_STATE_UNPLUGGED});
  EXPECT_EQ(spk.friendlyName, "Speakers (Dock)");
  EXPECT_EQ(spk.interfaceName, "Dock");
  EXPECT_EQ(spk.description, "Speakers");
  EXPECT_TRUE(spk.muted);
  EXPECT_EQ(spk.volume, 0.25f);
  EXPECT_FALSE(spk.endpointVolume);

  // The maps are compared whole, so this also checks what must not be there. Of the six pairs of
  // render or capture with the three roles, the file names three; the others must have no entry at
  // all, and an entry with an empty id would fail the test.
  const std::map<std::pair<EDataFlow, ERole>, std::string> expected = {
      {{eRender, eCommunications}, "spk"},
      {{eCapture, eConsole}, "mic"},
      {{eCapture, eMultimedia}, "mic"}};
  EXPECT_EQ(scenario.defaults, expected);
}

// "active" is written out here although it is also the default, so that the word itself is known
// to be accepted. The other three states have no way in but their names.
TEST(ScenarioTest, EveryStateNameIsKnown) {
  const Scenario scenario = ParseScenario(R"({"endpoints": [
    {"id": "a", "flow": "render", "state": "active"}, {"id": "b", "flow": "render", "state": "disabled"},
    {"id": "c", "flow": "render", "state": "notpresent"}, {"id": "d", "flow": "render", "state": "unplugged"}]})");
  ASSERT_EQ(scenario.endpoints.size(), 4u);
  EXPECT_EQ(scenario.endpoints[0].state, DWORD{DEVICE_STATE_ACTIVE});
  EXPECT_EQ(scenario.endpoints[1].state, DWORD{DEVICE_STATE_DISABLED});
  EXPECT_EQ(scenario.endpoints[2].state, DWORD{DEVICE_STATE_NOTPRESENT});
  EXPECT_EQ(scenario.endpoints[3].state, DWORD{DEVICE_STATE_UNPLUGGED});
}

// The steps depend on each other. An id is checked against the endpoints present at that point of
// the timeline, so "mic", removed by the first step, must be added back by the second before
// setState and setDefault may name it. The first two share the time 100: equal times are allowed
// and keep the order of the file.
TEST(ScenarioTest, ReadsEveryTimelineStepInOrder) {
  const Scenario scenario = ParseScenario(R"json({
    "endpoints": [{"id": "mic", "flow": "capture"}, {"id": "spk", "flow": "render"}],
    "timeline": [
      {"afterMs": 100, "do": "remove", "id": "mic"},
      {"afterMs": 100, "do": "add", "endpoint": {"id": "mic", "flow": "capture", "muted": true}},
      {"afterMs": 250, "do": "setState", "id": "mic", "state": "unplugged"},
      {"afterMs": 300, "do": "mute", "id": "spk"},
      {"afterMs": 300, "do": "unmute", "id": "spk"},
      {"afterMs": 400, "do": "setVolume", "id": "spk", "volume": 0.5},
      {"afterMs": 500, "do": "setDefault", "flow": "capture", "role": "communications", "id": "mic"},
      {"afterMs": 600, "do": "setDefault", "flow": "render", "role": "console", "id": null},
      {"afterMs": 700, "do": "reloadDriver", "id": "spk"}
    ]
  })json");
  using Kind = SimAudio::TimelineStep::Kind;
  const auto& steps = scenario.timeline;
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps[0].kind, Kind::Remove);
  EXPECT_EQ(steps[0].id, "mic");
  EXPECT_EQ(steps[0].after.count(), 100);
  EXPECT_EQ(steps[1].kind, Kind::Add);
  // An add step carries a whole endpoint, so the id is found in the step's endpoint and not in its
  // own id member, which the remove step above uses.
  EXPECT_EQ(steps[1].endpoint.id, "mic");
  EXPECT_TRUE(steps[1].endpoint.muted);
  EXPECT_EQ(steps[2].kind, Kind::SetState);
  EXPECT_EQ(steps[2].state, DWORD{DEVICE_STATE_UNPLUGGED});
  EXPECT_EQ(steps[3].kind, Kind::Mute);
  EXPECT_EQ(steps[4].kind, Kind::Unmute);
  EXPECT_EQ(steps[4].id, "spk");
  EXPECT_EQ(steps[5].kind, Kind::SetVolume);
  EXPECT_EQ(steps[5].volume, 0.5f);
  EXPECT_EQ(steps[6].kind, Kind::SetDefault);
  EXPECT_EQ(steps[6].flow, eCapture);
  EXPECT_EQ(steps[6].role, eCommunications);
  // The endpoint that setDefault names is kept in defaultId, apart from the id of the other steps,
  // because it has one more case to tell: none.
  EXPECT_EQ(steps[6].defaultId, "mic");
  EXPECT_EQ(steps[7].flow, eRender);
  EXPECT_EQ(steps[7].role, eConsole);
  // "id": null in the file is a real value and means that no endpoint holds the role any more.
  // Leaving "id" out is a fault instead, which the case DefaultWithoutId below checks.
  EXPECT_EQ(steps[7].defaultId, std::nullopt);
  // The time is kept as written, 600, and not as the distance of 100 from the step before: times
  // count from the start of the timeline.
  EXPECT_EQ(steps[7].after.count(), 600);
  EXPECT_EQ(steps[8].kind, Kind::ReloadDriver);
  EXPECT_EQ(steps[8].id, "spk");
}

// One faulty file and the message it must give. The name becomes part of the test's name, so it
// has to be unique in the list and made of letters and digits.
struct BadScenario {
  const char* name;
  const char* json;
  const char* fault;  // the whole message, or its start when it ends in "..."
};

// GoogleTest finds this function by the argument's type, so it has to stay in the namespace of
// BadScenario. Without it a failure would print the struct as raw bytes, mostly pointers.
void PrintTo(const BadScenario& c, std::ostream* out) { *out << c.name; }

// Holds no state of its own; it exists to tie the test below to the list of cases, each of which
// runs as a separate test.
class BadScenarioTest : public ::testing::TestWithParam<BadScenario> {};

// Passes only when ParseScenario throws a ScenarioError. FAIL() records the failure and returns,
// so it is not caught by the handler below. An exception of an unrelated type, such as one from
// the JSON library that was not translated, goes past the handler and fails the test as well.
TEST_P(BadScenarioTest, IsRefusedWithTheFaultNamed) {
  const BadScenario& bad = GetParam();
  try {
    ParseScenario(bad.json);
    FAIL() << "accepted: " << bad.json;
  } catch (const ScenarioError& error) {
    const std::string fault = bad.fault;
    // The size check comes first because size() - 3 would wrap round for a shorter text, and
    // because "..." alone would leave an empty start that fits any message. For a fault ending in
    // "..." the three dots are cut off and the rest must stand at the front: rfind with position 0
    // looks nowhere else, so it gives 0 for a match and npos otherwise.
    if (fault.size() > 3 && fault.compare(fault.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(std::string(error.what()).rfind(fault.substr(0, fault.size() - 3), 0), 0u)
          << error.what();
    } else {
      // fault is a std::string, so this compares the characters. Two plain char pointers here
      // would be compared by address.
      EXPECT_EQ(error.what(), fault);
    }
  }
}

// Each text should hold a single fault, or the message depends on which check comes first.
// Messages give the path to the faulty value with indexes from 0: "endpoints[0].sessions[1].id" is
// the second session of the first endpoint. In NotJson the text has 15 characters, so the parser
// meets the end of the input at column 16. "here" at the end of a message means at that step,
// after the steps before it have been applied. The function at the end turns a case's name into
// the test's name.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadScenarioTest,
    ::testing::Values(
        BadScenario{"NotJson", R"({"endpoints": [)",
                    "not valid JSON: parse error at line 1, column 16..."},
        BadScenario{"NotAnObject", R"([])", "the file must hold one JSON object"},
        // Every error of the JSON library is one line, not an abort.
        BadScenario{"NumberOutOfRange",
                    R"({"endpoints": [{"id": "a", "flow": "render", "volume": 1e400}]})",
                    "not valid JSON: number overflow parsing '1e400'"},
        BadScenario{"DuplicateTopMember", R"({"endpoints": [], "endpoints": []})",
                    "duplicate member \"endpoints\""},
        BadScenario{"DuplicateEndpointMember",
                    R"({"endpoints": [{"id": "a", "flow": "render", "id": "b"}]})",
                    "duplicate member \"id\""},
        BadScenario{
            "NestedTooDeep",
            R"({"endpoints": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
            "nested deeper than 64 levels"},
        BadScenario{"NoEndpoints", R"({"defaults": {}})", "\"endpoints\" is missing"},
        BadScenario{"UnknownTopMember", R"({"endpoints": [], "endpoint": []})",
                    "unknown member \"endpoint\""},
        BadScenario{"EndpointsNotArray", R"({"endpoints": {}})", "endpoints: must be an array"},
        BadScenario{"EndpointNotObject", R"({"endpoints": ["mic"]})",
                    "endpoints[0]: must be an object"},
        BadScenario{"NoId", R"({"endpoints": [{"flow": "render"}]})",
                    "endpoints[0]: \"id\" is missing"},
        BadScenario{"IdNotString", R"({"endpoints": [{"id": 7, "flow": "render"}]})",
                    "endpoints[0].id: must be a string"},
        BadScenario{"EmptyId", R"({"endpoints": [{"id": "", "flow": "render"}]})",
                    "endpoints[0].id: must not be empty"},
        BadScenario{"NoFlow", R"({"endpoints": [{"id": "a"}]})",
                    "endpoints[0]: \"flow\" is missing"},
        BadScenario{
            "UnknownFlow", R"({"endpoints": [{"id": "a", "flow": "speaker"}]})",
            "endpoints[0].flow: unknown flow \"speaker\" (expected \"render\" or \"capture\")"},
        BadScenario{"UnknownState",
                    R"({"endpoints": [{"id": "a", "flow": "render", "state": "off"}]})",
                    "endpoints[0].state: unknown state \"off\" (expected \"active\", \"disabled\", "
                    "\"notpresent\" or \"unplugged\")"},
        BadScenario{"NameNotString",
                    R"({"endpoints": [{"id": "a", "flow": "render", "friendlyName": null}]})",
                    "endpoints[0].friendlyName: must be a string"},
        BadScenario{"MutedNotBool",
                    R"({"endpoints": [{"id": "a", "flow": "render", "muted": "yes"}]})",
                    "endpoints[0].muted: must be true or false"},
        BadScenario{"VolumeAboveOne",
                    R"({"endpoints": [{"id": "a", "flow": "render", "volume": 1.5}]})",
                    "endpoints[0].volume: must be a number from 0 to 1"},
        BadScenario{"VolumeNotNumber",
                    R"({"endpoints": [{"id": "a", "flow": "render", "volume": "loud"}]})",
                    "endpoints[0].volume: must be a number from 0 to 1"},
        BadScenario{"EndpointVolumeNotBool",
                    R"({"endpoints": [{"id": "a", "flow": "render", "endpointVolume": 0}]})",
                    "endpoints[0].endpointVolume: must be true or false"},
        BadScenario{"MisspeltMember",
                    R"({"endpoints": [{"id": "a", "flow": "render", "friendlyname": "x"}]})",
                    "endpoints[0]: unknown member \"friendlyname\""},
        BadScenario{
            "DuplicateId",
            R"({"endpoints": [{"id": "a", "flow": "render"}, {"id": "a", "flow": "capture"}]})",
            "endpoints[1].id: duplicate id \"a\""},
        BadScenario{"DefaultsNotObject", R"({"endpoints": [], "defaults": []})",
                    "defaults: must be an object"},
        BadScenario{"UnknownDefaultFlow", R"({"endpoints": [], "defaults": {"output": {}}})",
                    "defaults: unknown member \"output\""},
        BadScenario{
            "UnknownRole",
            R"({"endpoints": [{"id": "a", "flow": "render"}], "defaults": {"render": {"default": "a"}}})",
            "defaults.render: unknown member \"default\""},
        BadScenario{
            "DefaultOfTheOtherFlow",
            R"({"endpoints": [{"id": "a", "flow": "render"}], "defaults": {"capture": {"console": "a"}}})",
            "defaults.capture.console: no capture endpoint has the id \"a\""},
        BadScenario{"DefaultNamingNothing",
                    R"({"endpoints": [], "defaults": {"render": {"console": "x"}}})",
                    "defaults.render.console: no render endpoint has the id \"x\""},
        BadScenario{"DefaultNotString",
                    R"({"endpoints": [], "defaults": {"render": {"console": 1}}})",
                    "defaults.render.console: must be a string"},
        BadScenario{"TimelineNotArray", R"({"endpoints": [], "timeline": {}})",
                    "timeline: must be an array"},
        BadScenario{"StepNotObject", R"({"endpoints": [], "timeline": ["remove"]})",
                    "timeline[0]: must be an object"},
        BadScenario{"StepWithoutTime",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"do": "mute", "id": "a"}]})",
                    "timeline[0]: \"afterMs\" is missing"},
        BadScenario{"NegativeTime",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": -5, "do": "mute", "id": "a"}]})",
                    "timeline[0].afterMs: must be a whole number of milliseconds from 0 to "
                    "86400000"},
        BadScenario{"FractionalTime",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 1.5, "do": "mute", "id": "a"}]})",
                    "timeline[0].afterMs: must be a whole number..."},
        BadScenario{"TimeGoingBack",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 500, "do": "mute", "id": "a"},
                                     {"afterMs": 200, "do": "unmute", "id": "a"}]})",
                    "timeline[1].afterMs: must not be less than the step before's (500)"},
        BadScenario{"StepWithoutDo", R"({"endpoints": [], "timeline": [{"afterMs": 0}]})",
                    "timeline[0]: \"do\" is missing"},
        BadScenario{"UnknownStep",
                    R"({"endpoints": [], "timeline": [{"afterMs": 0, "do": "unplug"}]})",
                    "timeline[0].do: unknown step \"unplug\" (expected \"remove\", \"add\", "
                    "\"setState\", \"mute\", \"unmute\", \"setVolume\", \"setDefault\", "
                    "\"reloadDriver\", \"startCapture\", \"stopCapture\" or \"appMute\")"},
        BadScenario{"SessionsOnARenderEndpoint",
                    R"({"endpoints": [{"id": "a", "flow": "render", "sessions": [
                        {"id": "s", "processId": 7, "executable": "/usr/bin/chat"}]}]})",
                    "endpoints[0].sessions: only an active capture endpoint has sessions"},
        BadScenario{"SessionsOnADisabledEndpoint",
                    R"({"endpoints": [{"id": "a", "flow": "capture", "state": "disabled",
                        "sessions": [{"id": "s", "processId": 7, "executable": "x"}]}]})",
                    "endpoints[0].sessions: only an active capture endpoint has sessions"},
        BadScenario{"SessionWithoutProcessId",
                    R"({"endpoints": [{"id": "a", "flow": "capture", "sessions": [
                        {"id": "s", "executable": "/usr/bin/chat"}]}]})",
                    "endpoints[0].sessions[0]: \"processId\" is missing"},
        BadScenario{"NegativeProcessId",
                    R"({"endpoints": [{"id": "a", "flow": "capture", "sessions": [
                        {"id": "s", "processId": -1, "executable": "x"}]}]})",
                    "endpoints[0].sessions[0].processId: must be a whole number from 0 to "
                    "4294967295"},
        BadScenario{"DuplicateSessionId",
                    R"({"endpoints": [{"id": "a", "flow": "capture", "sessions": [
                        {"id": "s", "processId": 7, "executable": "x"},
                        {"id": "s", "processId": 8, "executable": "y"}]}]})",
                    "endpoints[0].sessions[1].id: duplicate session id \"s\""},
        BadScenario{"SessionsOnAnAddedEndpoint",
                    R"({"endpoints": [], "timeline": [{"afterMs": 0, "do": "add", "endpoint":
                        {"id": "a", "flow": "capture", "sessions": []}}]})",
                    "timeline[0].endpoint: unknown member \"sessions\""},
        BadScenario{"StartCaptureOnARenderEndpoint",
                    R"({"endpoints": [{"id": "a", "flow": "render"}], "timeline": [
                        {"afterMs": 0, "do": "startCapture", "id": "a",
                         "session": {"id": "s", "processId": 7, "executable": "x"}}]})",
                    "timeline[0].id: \"a\" is not a capture endpoint"},
        BadScenario{"StartCaptureTwice",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}], "timeline": [
                        {"afterMs": 0, "do": "startCapture", "id": "a",
                         "session": {"id": "s", "processId": 7, "executable": "x"}},
                        {"afterMs": 0, "do": "startCapture", "id": "a",
                         "session": {"id": "s", "processId": 7, "executable": "x"}}]})",
                    "timeline[1].session.id: duplicate session id \"s\""},
        // The endpoint's removal ended the session.
        BadScenario{"StopCaptureOfAnEndedSession",
                    R"({"endpoints": [{"id": "a", "flow": "capture", "sessions": [
                        {"id": "s", "processId": 7, "executable": "x"}]}], "timeline": [
                        {"afterMs": 0, "do": "setState", "id": "a", "state": "disabled"},
                        {"afterMs": 0, "do": "stopCapture", "id": "a", "session": "s"}]})",
                    "timeline[1].session: no session has the id \"s\" on \"a\" here"},
        BadScenario{"AppMuteWithoutMuted",
                    R"({"endpoints": [{"id": "a", "flow": "capture", "sessions": [
                        {"id": "s", "processId": 7, "executable": "x"}]}], "timeline": [
                        {"afterMs": 0, "do": "appMute", "id": "a", "session": "s"}]})",
                    "timeline[0]: \"muted\" is missing"},
        BadScenario{"StepNamingNoEndpoint",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 0, "do": "mute", "id": "b"}]})",
                    "timeline[0].id: no endpoint has the id \"b\" here"},
        BadScenario{"StepAfterItsEndpointWasRemoved",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 0, "do": "remove", "id": "a"},
                                     {"afterMs": 10, "do": "setState", "id": "a", "state": "active"}]})",
                    "timeline[1].id: no endpoint has the id \"a\" here"},
        BadScenario{"AddingATakenId",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 0, "do": "add", "endpoint": {"id": "a", "flow": "render"}}]})",
                    "timeline[0].endpoint.id: duplicate id \"a\""},
        BadScenario{"AddingAMalformedEndpoint",
                    R"({"endpoints": [],
                        "timeline": [{"afterMs": 0, "do": "add", "endpoint": {"id": "a"}}]})",
                    "timeline[0].endpoint: \"flow\" is missing"},
        BadScenario{"StepWithAMemberOfAnotherKind",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 0, "do": "mute", "id": "a", "state": "active"}]})",
                    "timeline[0]: unknown member \"state\""},
        BadScenario{"UnknownStateInAStep",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 0, "do": "setState", "id": "a", "state": "gone"}]})",
                    "timeline[0].state: unknown state \"gone\"..."},
        BadScenario{"VolumeOutOfRangeInAStep",
                    R"({"endpoints": [{"id": "a", "flow": "capture"}],
                        "timeline": [{"afterMs": 0, "do": "setVolume", "id": "a", "volume": 2}]})",
                    "timeline[0].volume: must be a number from 0 to 1"},
        BadScenario{"DefaultWithoutId",
                    R"({"endpoints": [],
                        "timeline": [{"afterMs": 0, "do": "setDefault", "flow": "capture", "role": "console"}]})",
                    "timeline[0]: \"id\" is missing (null: no endpoint holds the role)"},
        BadScenario{"DefaultOfTheOtherFlowInAStep",
                    R"({"endpoints": [{"id": "a", "flow": "render"}],
                        "timeline": [{"afterMs": 0, "do": "setDefault", "flow": "capture", "role": "console", "id": "a"}]})",
                    "timeline[0].id: \"a\" is an endpoint of the other flow"},
        BadScenario{"UnknownRoleInAStep",
                    R"({"endpoints": [],
                        "timeline": [{"afterMs": 0, "do": "setDefault", "flow": "capture", "role": "main", "id": null}]})",
                    "timeline[0].role: unknown role \"main\"..."}),
    [](const ::testing::TestParamInfo<BadScenario>& info) { return std::string(info.param.name); });

// A scratch file that is removed again.
class ScenarioFile {
 public:
  explicit ScenarioFile(const std::string& text) {
    // mkstemp writes the name it chose over the six X's, so this has to be an array of its own and
    // not a pointer to a literal.
    char name[] = "/tmp/hushkey-scenario-XXXXXX";
    const int fd = mkstemp(name);
    // Copied after mkstemp and not before, since only then does the array hold the name of the
    // file that was made.
    path = name;
    if (fd >= 0) {
      // The descriptor is not used for writing. mkstemp has already created the file and so
      // reserved its name; closing here keeps the descriptor from leaking, and the text goes in
      // through a stream.
      close(fd);
    }
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole text is in the file before a test hands the path to the loader.
    std::ofstream(path) << text;
  }
  // Runs when the test's scope is left, also when a failed ASSERT returns early.
  ~ScenarioFile() { std::remove(path.c_str()); }
  const std::string& Path() const { return path; }

 private:
  std::string path;
};

TEST(ScenarioFileTest, LoadsAFileAndNamesAnUnreadableOne) {
  const ScenarioFile file(R"({"endpoints": [{"id": "a", "flow": "capture"}]})");
  EXPECT_EQ(SimAudio::LoadScenarioFile(file.Path()).endpoints.size(), 1u);

  try {
    // The suffix is added to a name that mkstemp made unique, so it can be relied on that no such
    // file exists.
    SimAudio::LoadScenarioFile(file.Path() + ".missing");
    FAIL() << "a missing file was accepted";
  } catch (const ScenarioError& error) {
    // The message gives the reason of the system but not the path. The path is put in front at
    // start-up, as the start-up tests below show.
    EXPECT_STREQ(error.what(), "cannot read the file (No such file or directory)");
  }
}

// What is not a small regular file is refused before any of it is parsed:
// a FIFO would block, a device or a huge file would fill the memory.
TEST(ScenarioFileTest, OnlyARegularFileUpToOneMegabyteIsRead) {
  char folder[] = "/tmp/hushkey-scenario-dir-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string base = R"({"endpoints": []})";
  // JSON allows white space after the value, so padding changes the size and not the content. base
  // has 17 characters; 1048559 spaces bring it to exactly 1048576 bytes, and the file after it,
  // with one space more, has 1048577.
  const ScenarioFile atTheBound(base + std::string(1024 * 1024 - base.size(), ' '));
  const ScenarioFile pastTheBound(base + std::string(1024 * 1024 - base.size() + 1, ' '));

  // The bound itself is still accepted. The empty endpoint list shows that the padded text was
  // parsed to the end without a fault.
  EXPECT_TRUE(SimAudio::LoadScenarioFile(atTheBound.Path()).endpoints.empty());
  // The FIFO has no writer, so a loader that simply opened it for reading would wait for ever: a
  // test that hangs here points to the file type being checked too late. /dev/zero in the same way
  // has no end to read to.
  const std::pair<std::string, const char*> refused[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder, "not a regular file"},
      {pastTheBound.Path(), "larger than 1048576 bytes"},
  };
  for (const auto& [path, fault] : refused) {
    // All four paths run through the same lines, so the trace is what tells in a failure which of
    // them it was.
    SCOPED_TRACE(path);
    try {
      SimAudio::LoadScenarioFile(path);
      // ADD_FAILURE goes on where FAIL would return: the remaining paths are still tried, and the
      // clean-up after the loop still runs.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& error) {
      EXPECT_STREQ(error.what(), fault);
    }
  }
  // The FIFO goes first because rmdir removes an empty folder only. The two padded files are not
  // in this folder and are removed by their own destructors.
  std::remove(fifo.c_str());
  rmdir(folder);
}

TEST(ScenarioFileTest, BuiltinSetHasTwoMicrophonesTwoSpeakersAndTheirDefaults) {
  const Scenario builtin = SimAudio::BuiltinScenario();
  SimAudio::SimulatedAudioSystem system;
  system.Load(builtin);  // throws on a default that names no endpoint of its flow

  // The last statement of the loop picks one of these two counters and raises it. Whatever is not
  // capture counts as render, and the prefix chosen in the loop follows the same rule.
  int capture = 0;
  int render = 0;
  for (const auto& endpoint : builtin.endpoints) {
    // The ids have the form of Windows endpoint ids, where the part before the dot tells the flow:
    // 0.0.1 for capture and 0.0.0 for render. rfind with position 0 makes this a test of how the
    // id starts.
    const char* prefix = endpoint.flow == eCapture ? "{0.0.1.00000000}.{" : "{0.0.0.00000000}.{";
    EXPECT_EQ(endpoint.id.rfind(prefix, 0), 0u) << endpoint.id;
    // A file may leave the three names out, but the built-in endpoints must have all of them.
    EXPECT_TRUE(endpoint.friendlyName && endpoint.interfaceName && endpoint.description);
    (endpoint.flow == eCapture ? capture : render)++;
  }
  EXPECT_EQ(capture, 2);
  EXPECT_EQ(render, 2);
  // With two endpoints in each flow, two defaults that differ mean that one endpoint holds the
  // console role and the other the communications role, so code that mixes up the roles gets a
  // visibly different endpoint.
  for (EDataFlow flow : {eCapture, eRender}) {
    EXPECT_TRUE(system.Default(flow, eConsole)) << flow;
    EXPECT_TRUE(system.Default(flow, eCommunications)) << flow;
    EXPECT_NE(system.Default(flow, eConsole), system.Default(flow, eCommunications)) << flow;
  }
}

// The timeline plays by a manual clock: each test steps it to a step's time.
class TimelineTest : public ::testing::Test {
 protected:
  // The clock is installed before the test body makes its system. The system is a local of that
  // body and is therefore destroyed before TearDown takes the clock away again.
  void SetUp() override { SimAudio::TimelineClock::Install(&clock); }
  // Must come before the fixture dies: the clock is a member of it, and the installed pointer
  // would otherwise outlive it.
  void TearDown() override { SimAudio::TimelineClock::Install(nullptr); }

  // GoogleTest makes a new fixture for each test, so no test starts with time that another one
  // advanced.
  ManualTimelineClock clock;
};

TEST_F(TimelineTest, PlaysFromTheRegistrationInOrderOnce) {
  using std::chrono::milliseconds;
  SimAudio::SimulatedAudioSystem system;
  system.Load(ParseScenario(R"json({
    "endpoints": [{"id": "mic", "flow": "capture"}],
    "defaults": {"capture": {"console": "mic"}},
    "timeline": [
      {"afterMs": 0, "do": "mute", "id": "mic"},
      {"afterMs": 30, "do": "remove", "id": "mic"},
      {"afterMs": 60, "do": "add", "endpoint": {"id": "mic", "flow": "capture", "volume": 0.5}},
      {"afterMs": 60, "do": "setDefault", "flow": "capture", "role": "console", "id": "mic"}
    ]
  })json"));
  // A full second goes by, more than the whole timeline of 60 ms, and not even the step at 0 is
  // made. Time counts from the registration, not from Load.
  clock.Advance(milliseconds(1000));
  EXPECT_FALSE(system.Muted("mic")) << "played before the registration";

  system.HostLinkRegistered();
  // Advancing by nothing still lets the steps that are due now be played, here the mute at 0 ms.
  clock.Advance(milliseconds(0));
  EXPECT_TRUE(system.Muted("mic")) << "the step at 0 ms";
  // The clock is now at 29 ms, one short of the removal; the next millisecond makes it due. The
  // same is done round 60 ms below: 30 + 29 = 59 is too early, 60 is not. If afterMs were a delay
  // after the step before, the endpoint would come back at 90 instead.
  clock.Advance(milliseconds(29));
  EXPECT_TRUE(system.HasEndpoint("mic")) << "removed before its time";
  clock.Advance(milliseconds(1));
  EXPECT_FALSE(system.HasEndpoint("mic"));
  EXPECT_FALSE(system.Default(eCapture, eConsole)) << "removing takes the default along";
  clock.Advance(milliseconds(29));
  EXPECT_FALSE(system.HasEndpoint("mic")) << "added back before its time";
  clock.Advance(milliseconds(1));
  // The last steps brought both back, in order.
  EXPECT_EQ(system.Default(eCapture, eConsole), "mic");
  // The old "mic" was muted at 0 ms. The add step does not mention muting, so the new one has the
  // default, and nothing is carried over for the same id.
  EXPECT_FALSE(system.Muted("mic")) << "the endpoint added back is a new one";
  // Must hold before the next line reads through the result.
  ASSERT_TRUE(system.Volume("mic"));
  EXPECT_EQ(system.Volume("mic")->level, 0.5f);

  // A second registration (a new connection) plays nothing more.
  system.SetMuted("mic", true);
  system.HostLinkRegistered();
  clock.Advance(std::chrono::minutes(1));
  EXPECT_TRUE(system.HasEndpoint("mic"));
  // This is the line that would notice a replay. A second run would remove the endpoint at 30 ms
  // and add it back at 60 ms, so it would exist after the minute either way, but it would no
  // longer be muted.
  EXPECT_TRUE(system.Muted("mic"));
}

// All four steps are due at 0 ms, so the order in the file alone decides. "chat#1" can be muted
// because it was started one step earlier, and "rec#1" can be unmuted because it is stopped one
// step later.
TEST_F(TimelineTest, SessionsStartMuteAndStopAsTheScenarioSays) {
  SimAudio::SimulatedAudioSystem system;
  system.Load(ParseScenario(R"json({
    "endpoints": [{"id": "mic", "flow": "capture", "sessions": [
      {"id": "rec#1", "processId": 41, "executable": "/usr/bin/recorder", "muted": true}]}],
    "timeline": [
      {"afterMs": 0, "do": "startCapture", "id": "mic",
       "session": {"id": "chat#1", "processId": 40, "executable": "/usr/bin/voicechat",
                   "displayName": "Chat"}},
      {"afterMs": 0, "do": "appMute", "id": "mic", "session": "chat#1", "muted": true},
      {"afterMs": 0, "do": "appMute", "id": "mic", "session": "rec#1", "muted": false},
      {"afterMs": 0, "do": "stopCapture", "id": "mic", "session": "rec#1"}
    ]
  })json"));
  // Sessions listed with an endpoint are there from Load on, with their mute state, while "chat#1"
  // belongs to a timeline step and has to wait for the registration.
  EXPECT_TRUE(system.SessionMuted("mic", "rec#1"));
  EXPECT_EQ(system.ProcessImagePath(41), "/usr/bin/recorder");
  EXPECT_FALSE(system.HasSession("mic", "chat#1"));

  system.HostLinkRegistered();
  clock.Advance(std::chrono::milliseconds(0));  // returns once the steps due are made
  ASSERT_FALSE(system.HasSession("mic", "rec#1"));
  ASSERT_TRUE(system.HasSession("mic", "chat#1"));
  EXPECT_TRUE(system.SessionMuted("mic", "chat#1"));
  const auto sessions = system.Sessions("mic").value();
  // One session is left of the two: "rec#1" is gone from the list too, not just marked as stopped.
  // The lines below then know that index 0 is "chat#1".
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].displayName, "Chat");
  EXPECT_EQ(sessions[0].processId, 40u);
  system.HostLinkClosed();
}

TEST_F(TimelineTest, ResetDropsTheStepsNotYetDue) {
  SimAudio::SimulatedAudioSystem system;
  system.Load(ParseScenario(R"json({
    "endpoints": [{"id": "mic", "flow": "capture"}],
    "timeline": [{"afterMs": 0, "do": "mute", "id": "mic"},
                 {"afterMs": 60000, "do": "remove", "id": "mic"}]
  })json"));
  system.HostLinkRegistered();
  clock.Advance(std::chrono::milliseconds(0));
  ASSERT_TRUE(system.Muted("mic"));
  system.Reset();  // returns without waiting for the minute
  // An endpoint with the id that the dropped step names is put back by hand. Without it the
  // removal at 60000 ms would have nothing to act on, and a step that survived the reset would go
  // unnoticed.
  SimAudio::EndpointSetup mic;
  mic.id = "mic";
  system.AddEndpoint(mic);
  // Two minutes are 120000 ms, well past the 60000 ms of the step, whether its time is counted
  // from the registration or from the reset.
  clock.Advance(std::chrono::minutes(2));
  EXPECT_TRUE(system.HasEndpoint("mic")) << "a dropped step was made";
}

// Start-up runs in a fresh process (the system comes up once per process).
class ScenarioStartupTest : public ::testing::Test {
 protected:
  // In this style the child process starts the test program anew and runs the test from its
  // beginning up to the EXPECT_EXIT, instead of going on from a fork of a process in which the
  // audio system may already be up. It has to be set before the test body reaches its first
  // EXPECT_EXIT.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ScenarioStartupTest, AnUnusableFileEndsTheProcessWithCodeOneAndOneMessage) {
  const ScenarioFile file(R"({"endpoints": [{"id": "a", "flow": "speaker"}]})");
  // The variable is set inside the statement, so it changes the child's environment only, and
  // before CoInitializeEx, which brings the system up. exit(0) is reached just when the file was
  // accepted, and then the code is not 1. The pattern allows any scratch name because the child
  // runs the test again and makes a file of its own. With ^ and $ it must match all of the error
  // output, so a second message would fail.
  EXPECT_EXIT(
      {
        setenv("HUSHKEY_AUDIO_SCENARIO", file.Path().c_str(), 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^hushkey: cannot use the audio scenario file \"/tmp/hushkey-scenario-[A-Za-z0-9]+\": "
      "endpoints\\[0\\]\\.flow: "
      "unknown flow \"speaker\" \\(expected \"render\" or \"capture\"\\)\n$");
  // No anchors here: the text has to appear somewhere in the error output, and the system's reason
  // that follows it is left open.
  EXPECT_EXIT(
      {
        setenv("HUSHKEY_AUDIO_SCENARIO", "/nonexistent/scenario.json", 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "cannot use the audio scenario file \"/nonexistent/scenario.json\": cannot read the file");
}

TEST_F(ScenarioStartupTest, AMalformedTimelineStepEndsTheProcessNamingTheStep) {
  // The file is sound JSON, and the fault lies in the timeline alone: "x" is not among the
  // endpoints. It is found on loading; nothing here registers a host link, so no step has to fall
  // due.
  const ScenarioFile file(R"({"endpoints": [{"id": "a", "flow": "capture"}],
                              "timeline": [{"afterMs": 0, "do": "remove", "id": "x"}]})");
  EXPECT_EXIT(
      {
        setenv("HUSHKEY_AUDIO_SCENARIO", file.Path().c_str(), 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^hushkey: cannot use the audio scenario file \"/tmp/hushkey-scenario-[A-Za-z0-9]+\": "
      "timeline\\[0\\]\\.id: no endpoint has the id \"x\" here\n$");
}

TEST_F(ScenarioStartupTest, TheNamedFileIsWhatTheSystemHolds) {
  // A set that cannot be mistaken for the built-in one, which has four endpoints: had the file
  // been passed over, the comparison of the ids below would fail.
  const ScenarioFile file(
      R"({"endpoints": [{"id": "only", "flow": "capture", "muted": true}],
          "defaults": {"capture": {"communications": "only"}}})");
  // The child's memory is out of the parent's reach, so the result comes back as the exit code: 3
  // when all is as the file says, 4 when something differs. Both are distinct from the 1 of a
  // refused file. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        setenv("HUSHKEY_AUDIO_SCENARIO", file.Path().c_str(), 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        auto& system = SimAudio::System();
        const bool exact =
            system.EndpointIds(eAll, DEVICE_STATEMASK_ALL) == std::vector<std::string>{"only"} &&
            system.Muted("only") && !system.Default(eCapture, eConsole) &&
            system.Default(eCapture, eCommunications) == "only";
        std::exit(exact ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
