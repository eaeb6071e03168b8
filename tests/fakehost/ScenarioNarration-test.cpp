/*
 * Checks the sentences that NarrateTimeline makes from a scenario's JSON. One long timeline is
 * told step by step and compared in order with the expected times and texts; a second test covers
 * a missing timeline, refused input and an unlisted id. The wording of a step can depend on the
 * endpoint list and on the steps before it, so moving a step may change the text expected of
 * others.
 */
#include "tools/fakehost/ScenarioNarration.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

TEST(ScenarioNarration, TellsEachTimelineStepByTheEndpointsName) {
  // The raw strings need the delimiter t because some texts contain a parenthesis followed by a
  // quote, as after "USB Audio Device", which would end a plain raw string. The two equal setState
  // steps at 7500 are deliberate: the first finds the microphone unplugged and reads "plugged back
  // in", the second finds it active and reads "active again".
  const std::vector<NarratedStep> steps = NarrateTimeline(R"t({
    "endpoints": [
      {"id": "mic", "flow": "capture", "friendlyName": "Microphone (USB Audio Device)"},
      {"id": "cam", "flow": "capture", "state": "unplugged"},
      {"id": "spk", "flow": "render", "friendlyName": "Speakers"}
    ],
    "timeline": [
      {"afterMs": 6000, "do": "setState", "id": "mic", "state": "unplugged"},
      {"afterMs": 7500, "do": "setState", "id": "mic", "state": "active"},
      {"afterMs": 7500, "do": "setState", "id": "mic", "state": "active"},
      {"afterMs": 8000, "do": "setState", "id": "cam", "state": "active"},
      {"afterMs": 8000, "do": "mute", "id": "mic"},
      {"afterMs": 8000, "do": "unmute", "id": "mic"},
      {"afterMs": 8000, "do": "setVolume", "id": "mic", "volume": 0.25},
      {"afterMs": 8000, "do": "add", "endpoint": {"id": "new", "flow": "capture", "friendlyName": "Headset"}},
      {"afterMs": 8000, "do": "setDefault", "flow": "capture", "role": "console", "id": "new"},
      {"afterMs": 8000, "do": "setDefault", "flow": "render", "role": "console", "id": null},
      {"afterMs": 8000, "do": "reloadDriver", "id": "new"},
      {"afterMs": 9000, "do": "remove", "id": "spk"},
      {"afterMs": 9000, "do": "setState", "id": "spk", "state": "disabled"},
      {"afterMs": 9500, "do": "startCapture", "id": "mic",
       "session": {"id": "chat#1", "processId": 40, "executable": "C:\\Chat\\voicechat.exe"}},
      {"afterMs": 9500, "do": "appMute", "id": "mic", "session": "chat#1", "muted": true},
      {"afterMs": 9500, "do": "stopCapture", "id": "mic", "session": "chat#1"}
    ]})t");
  // An endpoint without a friendlyName, like cam, is told by its id, and its listed state counts
  // as the one before the first step. "new" is known by name from its add step on, and spk keeps
  // its name after being removed. Volume 0.25 becomes 25 %, and the executable's path is cut to
  // voicechat.exe.
  const std::vector<std::pair<std::chrono::milliseconds, std::string>> expected = {
      {6000ms, R"t(the microphone "Microphone (USB Audio Device)" is unplugged)t"},
      {7500ms, R"t(the microphone "Microphone (USB Audio Device)" is plugged back in)t"},
      {7500ms, R"t(the microphone "Microphone (USB Audio Device)" is active again)t"},
      {8000ms, R"t(the microphone "cam" is plugged back in)t"},
      {8000ms, R"t(the microphone "Microphone (USB Audio Device)" is muted by another program)t"},
      {8000ms, R"t(the microphone "Microphone (USB Audio Device)" is unmuted by another program)t"},
      {8000ms,
       R"t(another program sets the level of the microphone "Microphone (USB Audio Device)" to 25 %)t"},
      {8000ms, R"t(the microphone "Headset" is added)t"},
      {8000ms, R"t(the microphone "Headset" becomes the console default)t"},
      {8000ms, "no output is the console default any more"},
      {8000ms,
       R"t(the microphone "Headset"'s driver is reloaded (its controls stop working, unannounced))t"},
      {9000ms, R"t(the output "Speakers" is removed)t"},
      {9000ms, R"t(the output "Speakers" is disabled)t"},
      {9500ms,
       R"t(the program "voicechat.exe" starts recording from the microphone "Microphone (USB Audio Device)" (its stream "chat#1"))t"},
      {9500ms,
       R"t(the system's mixer mutes the stream "chat#1" on the microphone "Microphone (USB Audio Device)")t"},
      {9500ms,
       R"t(the stream "chat#1" stops recording from the microphone "Microphone (USB Audio Device)")t"},
  };
  // Ends the test on a different count, so the loop cannot index past the end of expected.
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].after, expected[i].first) << i;
    EXPECT_EQ(steps[i].text, expected[i].second) << i;
  }
}

TEST(ScenarioNarration, AScenarioWithoutATimelineTellsNothingAndNonsenseIsRefused) {
  EXPECT_TRUE(NarrateTimeline(R"t({"endpoints": []})t").empty());
  // Valid JSON that is not an object and text that does not parse throw the same exception type,
  // so a caller need not know the JSON library's own.
  EXPECT_THROW(NarrateTimeline("[1, 2]"), std::invalid_argument);
  EXPECT_THROW(NarrateTimeline("{"), std::invalid_argument);
  // An id the endpoints do not name is told by the id.
  const auto steps =
      NarrateTimeline(R"t({"timeline": [{"afterMs": 5, "do": "mute", "id": "x"}]})t");
  ASSERT_EQ(steps.size(), 1u);
  // With no endpoint entry the flow is unknown too, hence "endpoint" instead of "microphone" or
  // "output".
  EXPECT_EQ(steps[0].text, R"t(the endpoint "x" is muted by another program)t");
}

}  // namespace
