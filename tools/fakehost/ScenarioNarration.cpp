/*
 * Turns the timeline in a scenario's JSON text into sentences, one for each step and in the same
 * order. NarrateTimeline parses the text, fills a Narrator with the scenario's endpoints and hands
 * it the steps one by one. The Narrator remembers each endpoint's name and last state, and the
 * steps update both, so they must be told in order: a sentence can depend on what an earlier step
 * added or changed.
 */
#include "tools/fakehost/ScenarioNarration.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using nlohmann::json;

// Gives "" for a missing member, for one that is not a string and for an `object` that is no
// object, so callers can pass on any JSON value without checking it first.
std::string StringOf(const json& object, const char* name) {
  if (!object.is_object()) {
    return "";
  }
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// 'the microphone "Microphone (USB Audio Device)"' for a capture endpoint.
std::string EndpointName(const json& endpoint) {
  std::string name = StringOf(endpoint, "friendlyName");
  if (name.empty()) {
    name = StringOf(endpoint, "id");
  }
  // Any flow but "render" counts as a microphone, a missing one included.
  const char* kind = StringOf(endpoint, "flow") == "render" ? "output" : "microphone";
  return fmt::format("the {} \"{}\"", kind, name);
}

class Narrator {
 public:
  explicit Narrator(const json& endpoints) {
    if (!endpoints.is_array()) {
      return;
    }
    for (const json& endpoint : endpoints) {
      Remember(endpoint);
    }
  }

  std::string Tell(const json& step) {
    if (!step.is_object()) {
      return "a step that is not an object";
    }
    const std::string action = StringOf(step, "do");
    const std::string id = StringOf(step, "id");
    const std::string name = NameOf(id);
    if (action == "setState") {
      const std::string state = StringOf(step, "state");
      // Read before the new state overwrites it, since the way back to "active" is told by where
      // it started: after "unplugged" the endpoint "is plugged back in", after "disabled" it "is
      // active again". An id not seen before has an empty state here.
      const std::string before = states[id];
      states[id] = state;
      if (state == "unplugged") {
        return name + " is unplugged";
      }
      if (state == "disabled") {
        return name + " is disabled";
      }
      if (state == "notpresent") {
        return name + " is gone (not present)";
      }
      if (state == "active") {
        return name + (before == "unplugged" ? " is plugged back in" : " is active again");
      }
      return fmt::format("{} goes to the state \"{}\"", name, state);
    }
    if (action == "remove") {
      return name + " is removed";
    }
    if (action == "add") {
      const json& endpoint = step.value("endpoint", json::object());
      // Remembered under its id so that later steps can name it. The sentence itself uses the
      // endpoint directly and so works without an id too.
      Remember(endpoint);
      return EndpointName(endpoint) + " is added";
    }
    if (action == "mute") {
      return name + " is muted by another program";
    }
    if (action == "unmute") {
      return name + " is unmuted by another program";
    }
    if (action == "setVolume") {
      // The level is a fraction, so 0.25 is told as 25 %. The type check comes first because step
      // is const: operator[] must not be used for a member that is missing.
      const double volume =
          step.value("volume", json()).is_number() ? step["volume"].get<double>() : 0.0;
      return fmt::format("another program sets the level of {} to {:.0f} %", name, volume * 100);
    }
    if (action == "setDefault") {
      const std::string flow = StringOf(step, "flow") == "render" ? "output" : "microphone";
      const std::string role = StringOf(step, "role");
      // A missing id and an id of null are both told as having no default.
      if (step.value("id", json()).is_null()) {
        return fmt::format("no {} is the {} default any more", flow, role);
      }
      return fmt::format("{} becomes the {} default", name, role);
    }
    if (action == "startCapture") {
      const json& session = step.value("session", json::object());
      std::string program = StringOf(session, "executable");
      // Cuts off the folders, with either kind of slash: "C:\Apps\call.exe" becomes "call.exe".
      // Without a slash find_last_of gives npos, npos + 1 wraps to 0, and the whole name stays.
      program = program.substr(program.find_last_of("/\\") + 1);
      return fmt::format("the program \"{}\" starts recording from {} (its stream \"{}\")", program,
                         name, StringOf(session, "id"));
    }
    if (action == "stopCapture") {
      // The session is a plain id here, where startCapture has an object with the id inside.
      return fmt::format("the stream \"{}\" stops recording from {}", StringOf(step, "session"),
                         name);
    }
    if (action == "appMute") {
      return fmt::format("the system's mixer {} the stream \"{}\" on {}",
                         step.value("muted", false) ? "mutes" : "unmutes",
                         StringOf(step, "session"), name);
    }
    if (action == "reloadDriver") {
      return name + "'s driver is reloaded (its controls stop working, unannounced)";
    }
    return fmt::format("the step \"{}\" on {}", action, name);
  }

 private:
  void Remember(const json& endpoint) {
    // An endpoint without an id is not stored, as no step could refer to it. A known id is
    // overwritten, and a missing state counts as "active".
    const std::string id = StringOf(endpoint, "id");
    if (id.empty()) {
      return;
    }
    names[id] = EndpointName(endpoint);
    const std::string state = StringOf(endpoint, "state");
    states[id] = state.empty() ? "active" : state;
  }

  std::string NameOf(const std::string& id) const {
    // find instead of operator[], which would add an empty name for an unknown id and is not
    // possible in a const method.
    const auto found = names.find(id);
    return found != names.end() ? found->second : fmt::format("the endpoint \"{}\"", id);
  }

  std::map<std::string, std::string> names;   // id -> 'the microphone "..."'
  std::map<std::string, std::string> states;  // id -> the state's name, as the file says
};

}  // namespace

std::vector<NarratedStep> NarrateTimeline(const std::string& scenarioJson) {
  // With false as the third argument a syntax error does not throw but gives a discarded value.
  // That is no object either, so broken JSON and, say, a top-level array end in the same
  // exception.
  const json scenario = json::parse(scenarioJson, nullptr, false);
  if (!scenario.is_object()) {
    throw std::invalid_argument("the scenario is not a JSON object");
  }
  std::vector<NarratedStep> steps;
  const auto timeline = scenario.find("timeline");
  if (timeline == scenario.end() || !timeline->is_array()) {
    return steps;
  }
  Narrator narrator(scenario.value("endpoints", json::array()));
  for (const json& step : *timeline) {
    // value() throws on anything but an object, hence the check before it. A missing time or one
    // that is not an integer becomes 0.
    const json after = step.is_object() ? step.value("afterMs", json()) : json();
    steps.push_back(
        {std::chrono::milliseconds(after.is_number_integer() ? after.get<long long>() : 0),
         narrator.Tell(step)});
  }
  return steps;
}
