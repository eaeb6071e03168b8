// The scenario file: one JSON object with "endpoints", "defaults" and
// "timeline", read strictly so that a mistake in a test's file shows at once.
#include "simaudio/Scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace SimAudio {
namespace {

using nlohmann::json;

// A scenario is a few kilobytes; anything this large is a wrong path.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;
// Far more than the format's four levels, far less than could hurt.
constexpr int kMaxDepth = 64;

// `path` is the place in the JSON, such as "endpoints[1].flow", and goes in front of the problem;
// an empty path stands for the document or file as a whole and leaves the problem alone. Being
// [[noreturn]], a call may end a function that returns a value, as in ReadFlow and ReadState.
[[noreturn]] void Fail(const std::string& path, const std::string& problem) {
  throw ScenarioError(path.empty() ? problem : path + ": " + problem);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Refuses members outside the allowed ones, so a misspelt name is not ignored.
void CheckMembers(const json& object, const std::string& path,
                  const std::vector<const char*>& allowed) {
  // `object` must already be known to be a JSON object. The comparison below is between a
  // std::string and a C string, so it compares the text, not the pointers.
  for (const auto& member : object.items()) {
    bool known = false;
    for (const char* name : allowed) {
      known = known || member.key() == name;
    }
    if (!known) {
      Fail(path, "unknown member " + Quoted(member.key()));
    }
  }
}

// The type is checked before get(), which would otherwise throw the library's own type error: that
// is no ScenarioError, carries no path, and would pass ParseScenario's handler, which covers the
// parse alone.
std::string ReadString(const json& value, const std::string& path) {
  if (!value.is_string()) {
    Fail(path, "must be a string");
  }
  return value.get<std::string>();
}

// Takes only the JSON literals; 0, 1 and "true" are refused.
bool ReadBool(const json& value, const std::string& path) {
  if (!value.is_boolean()) {
    Fail(path, "must be true or false");
  }
  return value.get<bool>();
}

// The names are compared exactly, so "Render" is refused. eAll cannot come out of this, which lets
// later code treat a flow as one of two.
EDataFlow ReadFlow(const json& value, const std::string& path) {
  const std::string name = ReadString(value, path);
  if (name == "render") {
    return eRender;
  }
  if (name == "capture") {
    return eCapture;
  }
  Fail(path, "unknown flow " + Quoted(name) + " (expected \"render\" or \"capture\")");
}

// Gives exactly one state, never a mask of several.
DWORD ReadState(const json& value, const std::string& path) {
  const std::string name = ReadString(value, path);
  if (name == "active") {
    return DEVICE_STATE_ACTIVE;
  }
  if (name == "disabled") {
    return DEVICE_STATE_DISABLED;
  }
  if (name == "notpresent") {
    return DEVICE_STATE_NOTPRESENT;
  }
  if (name == "unplugged") {
    return DEVICE_STATE_UNPLUGGED;
  }
  Fail(path, "unknown state " + Quoted(name) +
                 " (expected \"active\", \"disabled\", \"notpresent\" or \"unplugged\")");
}

// Serves both an endpoint's "sessions" list and the startCapture step. Members that are left out
// keep the defaults of SessionSetup. Whether the id is unique depends on the endpoint, so the
// callers check that.
SessionSetup ReadSession(const json& value, const std::string& path) {
  if (!value.is_object()) {
    Fail(path, "must be an object");
  }
  CheckMembers(value, path, {"id", "processId", "executable", "displayName", "muted"});
  SessionSetup session;
  // Reads by name follow a contains() check, because the library's operator[] on a const object
  // has no defined result for a missing name.
  if (!value.contains("id")) {
    Fail(path, "\"id\" is missing");
  }
  session.id = ReadString(value["id"], path + ".id");
  if (session.id.empty()) {
    Fail(path + ".id", "must not be empty");
  }
  if (!value.contains("processId")) {
    Fail(path, "\"processId\" is missing");
  }
  const json& processId = value["processId"];
  // Only a literal without sign, fraction or exponent counts as unsigned, so -1 and 5.0 are
  // refused. The value is compared as 64 bits before it is narrowed: 4294967296 would otherwise
  // turn into process 0.
  if (!processId.is_number_unsigned() || processId.get<std::uint64_t>() > 0xFFFFFFFFu) {
    Fail(path + ".processId", "must be a whole number from 0 to 4294967295");
  }
  session.processId = processId.get<std::uint32_t>();
  if (!value.contains("executable")) {
    Fail(path, "\"executable\" is missing");
  }
  session.executablePath = ReadString(value["executable"], path + ".executable");
  if (value.contains("displayName")) {
    session.displayName = ReadString(value["displayName"], path + ".displayName");
  }
  if (value.contains("muted")) {
    session.muted = ReadBool(value["muted"], path + ".muted");
  }
  return session;
}

// `sessions`, when given, receives the member "sessions"; without it the
// member is refused (an endpoint added by a step starts without sessions).
EndpointSetup ReadEndpoint(const json& value, const std::string& path,
                           std::vector<SessionSetup>* sessions = nullptr) {
  if (!value.is_object()) {
    Fail(path, "must be an object");
  }
  std::vector<const char*> members = {"id",           "flow",          "state",
                                      "friendlyName", "interfaceName", "description",
                                      "muted",        "volume",        "endpointVolume"};
  // Without a list to fill, "sessions" stays out of the allowed names and CheckMembers reports it
  // as unknown.
  if (sessions != nullptr) {
    members.push_back("sessions");
  }
  CheckMembers(value, path, members);
  EndpointSetup endpoint;
  if (!value.contains("id")) {
    Fail(path, "\"id\" is missing");
  }
  endpoint.id = ReadString(value["id"], path + ".id");
  if (endpoint.id.empty()) {
    Fail(path + ".id", "must not be empty");
  }
  if (!value.contains("flow")) {
    Fail(path, "\"flow\" is missing");
  }
  endpoint.flow = ReadFlow(value["flow"], path + ".flow");
  if (value.contains("state")) {
    endpoint.state = ReadState(value["state"], path + ".state");
  }
  // The three names are optional values: a missing member leaves nullopt, while "" gives a name
  // that is present but empty.
  if (value.contains("friendlyName")) {
    endpoint.friendlyName = ReadString(value["friendlyName"], path + ".friendlyName");
  }
  if (value.contains("interfaceName")) {
    endpoint.interfaceName = ReadString(value["interfaceName"], path + ".interfaceName");
  }
  if (value.contains("description")) {
    endpoint.description = ReadString(value["description"], path + ".description");
  }
  if (value.contains("muted")) {
    endpoint.muted = ReadBool(value["muted"], path + ".muted");
  }
  if (value.contains("volume")) {
    const json& volume = value["volume"];
    // is_number() comes first because get<double>() throws on other types. Whole numbers pass too,
    // so 0 and 1 may be written without a fraction.
    if (!volume.is_number() || volume.get<double>() < 0.0 || volume.get<double>() > 1.0) {
      Fail(path + ".volume", "must be a number from 0 to 1");
    }
    // Rounding to float cannot leave the range, as 0 and 1 are both exact floats.
    endpoint.volume = volume.get<float>();
  }
  if (value.contains("endpointVolume")) {
    endpoint.endpointVolume = ReadBool(value["endpointVolume"], path + ".endpointVolume");
  }
  if (sessions != nullptr && value.contains("sessions")) {
    const json& list = value["sessions"];
    if (!list.is_array()) {
      Fail(path + ".sessions", "must be an array");
    }
    // Needs the flow and state read above. An empty list is accepted on every endpoint, since it
    // adds nothing; a list with content has to meet the condition that Load also sets for the
    // state.
    if (!list.empty() && (endpoint.flow != eCapture || endpoint.state != DEVICE_STATE_ACTIVE)) {
      Fail(path + ".sessions", "only an active capture endpoint has sessions");
    }
    // Session ids are unique within one endpoint only; two endpoints may each have a
    // "voicechat#1".
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string sessionPath = path + ".sessions[" + std::to_string(i) + "]";
      SessionSetup session = ReadSession(list[i], sessionPath);
      if (!ids.insert(session.id).second) {
        Fail(sessionPath + ".id", "duplicate session id " + Quoted(session.id));
      }
      sessions->push_back(std::move(session));
    }
  }
  return endpoint;
}

// Must run after the endpoints have been read, because each id is looked up among them. A flow or
// role that is left out gets no entry in the map, which means that no endpoint holds it.
void ReadDefaults(const json& value, Scenario& scenario) {
  if (!value.is_object()) {
    Fail("defaults", "must be an object");
  }
  CheckMembers(value, "defaults", {"render", "capture"});
  const std::pair<const char*, EDataFlow> flows[] = {{"render", eRender}, {"capture", eCapture}};
  const std::pair<const char*, ERole> roles[] = {
      {"console", eConsole}, {"multimedia", eMultimedia}, {"communications", eCommunications}};
  for (const auto& [flowName, flow] : flows) {
    if (!value.contains(flowName)) {
      continue;
    }
    const std::string flowPath = std::string("defaults.") + flowName;
    const json& perRole = value[flowName];
    if (!perRole.is_object()) {
      Fail(flowPath, "must be an object");
    }
    CheckMembers(perRole, flowPath, {"console", "multimedia", "communications"});
    for (const auto& [roleName, role] : roles) {
      if (!perRole.contains(roleName)) {
        continue;
      }
      const std::string rolePath = flowPath + "." + roleName;
      // null is refused here; a role without a holder is written by leaving the role out. The
      // setDefault step differs and does take null.
      const std::string id = ReadString(perRole[roleName], rolePath);
      bool found = false;
      for (const auto& endpoint : scenario.endpoints) {
        // Both id and flow must match, so a capture endpoint's id under "render" is refused as if
        // it did not exist. The endpoint's state plays no part.
        found = found || (endpoint.id == id && endpoint.flow == flow);
      }
      if (!found) {
        Fail(rolePath, std::string("no ") + flowName + " endpoint has the id " + Quoted(id));
      }
      scenario.defaults[{flow, role}] = id;
    }
  }
}

// The parser's callback: refuses a member name that its object already has
// (the library would keep the last one silently) and nesting past kMaxDepth.
json::parser_callback_t RefuseDuplicatesAndDepth() {
  // A stack with one set of names for each object now open. It is shared because the callback is
  // kept in a std::function, whose copies must all work on the same stack.
  auto names = std::make_shared<std::vector<std::set<std::string>>>();
  return [names](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The depth counts the containers around the new one: the outermost starts at 0, so 64
        // levels pass and the 65th, at depth 64, fails. Refusing it at its start means that
        // nothing deeper is ever built.
        if (depth >= kMaxDepth) {
          Fail("", "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        if (event == json::parse_event_t::object_start) {
          // Arrays get no set, as they have no names; an object inside an array gets its own, so
          // equal names in sibling or nested objects do not clash.
          names->emplace_back();
        }
        break;
      case json::parse_event_t::object_end:
        names->pop_back();
        break;
      case json::parse_event_t::key:
        // A key belongs to the innermost open object, whose set is on top of the stack.
        if (!names->back().insert(parsed.get<std::string>()).second) {
          Fail("", "duplicate member " + Quoted(parsed.get<std::string>()));
        }
        break;
      default:
        break;
    }
    // False would make the library drop the value. Keeping every value also keeps the starts and
    // ends of objects paired, on which the stack relies.
    return true;
  };
}

ERole ReadRole(const json& value, const std::string& path) {
  const std::string name = ReadString(value, path);
  if (name == "console") {
    return eConsole;
  }
  if (name == "multimedia") {
    return eMultimedia;
  }
  if (name == "communications") {
    return eCommunications;
  }
  Fail(path, "unknown role " + Quoted(name) +
                 " (expected \"console\", \"multimedia\" or \"communications\")");
}

// The endpoints present while the timeline plays, step by step, so that a
// step naming an id that no endpoint has at its point is refused.
class TimelineEndpoints {
 public:
  // Starts from the contents before the first step, so the scenario's endpoints and sessions must
  // be complete by now.
  explicit TimelineEndpoints(const Scenario& scenario) {
    for (const auto& endpoint : scenario.endpoints) {
      flows[endpoint.id] = endpoint.flow;
    }
    for (const auto& [id, setups] : scenario.sessions) {
      for (const auto& session : setups) {
        sessions[id].insert(session.id);
      }
    }
  }
  // The member "session" of `step`: the id of a session present now on `id`.
  std::string PresentSession(const json& step, const std::string& id,
                             const std::string& path) const {
    // `id` should come from PresentId. An endpoint without an entry and one with an empty set both
    // mean that it has no sessions.
    const std::string session = RequiredString(step, "session", path);
    const auto entry = sessions.find(id);
    if (entry == sessions.end() || entry->second.count(session) == 0) {
      Fail(path + ".session",
           "no session has the id " + Quoted(session) + " on " + Quoted(id) + " here");
    }
    return session;
  }
  void StartSession(const std::string& id, const std::string& session, const std::string& path) {
    // The index creates the endpoint's set on its first session. An id that was stopped before is
    // free again.
    if (!sessions[id].insert(session).second) {
      Fail(path + ".session.id", "duplicate session id " + Quoted(session));
    }
  }
  void StopSession(const std::string& id, const std::string& session) {
    sessions[id].erase(session);
  }
  // An endpoint that leaves or stops being active ends its sessions.
  void EndSessions(const std::string& id) { sessions.erase(id); }
  // The member "id" of `step`, which an endpoint present now must have.
  std::string PresentId(const json& step, const std::string& path) const {
    const std::string id = RequiredString(step, "id", path);
    // "Here" in the message means at this step: the id may well exist earlier or later in the
    // timeline.
    if (flows.count(id) == 0) {
      Fail(path + ".id", "no endpoint has the id " + Quoted(id) + " here");
    }
    return id;
  }
  // Only for ids that PresentId has accepted; at() throws std::out_of_range for others, which is
  // not a ScenarioError.
  EDataFlow FlowOf(const std::string& id) const { return flows.at(id); }
  void Add(const EndpointSetup& endpoint, const std::string& path) {
    // emplace changes nothing if the id is present and reports that. After a remove step the id is
    // free, so "remove" and then "add" of the same id is a valid way to replug a device.
    if (!flows.emplace(endpoint.id, endpoint.flow).second) {
      Fail(path + ".endpoint.id", "duplicate id " + Quoted(endpoint.id));
    }
  }
  void Remove(const std::string& id) {
    // The sessions go too, so that an endpoint added later under the same id starts without them.
    flows.erase(id);
    EndSessions(id);
  }

 private:
  static std::string RequiredString(const json& step, const char* name, const std::string& path) {
    if (!step.contains(name)) {
      Fail(path, std::string("\"") + name + "\" is missing");
    }
    return ReadString(step[name], path + "." + name);
  }
  // An entry means that the endpoint is present, whatever its state; a disabled or unplugged one
  // stays in here.
  std::map<std::string, EDataFlow> flows;
  std::map<std::string, std::set<std::string>> sessions;  // by endpoint id
};

// The member "id" of `step`, which an endpoint present now must have.
void ReadPresentId(const json& value, const std::string& path, TimelineEndpoints& present,
                   TimelineStep& step) {
  // This is the whole reader for mute, unmute and reloadDriver, which need nothing but the id, and
  // the first part of the readers for other steps that act on an endpoint.
  step.id = present.PresentId(value, path);
}

void ReadRemove(const json& value, const std::string& path, TimelineEndpoints& present,
                TimelineStep& step) {
  ReadPresentId(value, path, present, step);
  // Only after the id has been checked; from the next step on it is unknown.
  present.Remove(step.id);
}

void ReadAdd(const json& value, const std::string& path, TimelineEndpoints& present,
             TimelineStep& step) {
  if (!value.contains("endpoint")) {
    Fail(path, "\"endpoint\" is missing");
  }
  // Called without a session list, so the new endpoint cannot bring sessions. It becomes known to
  // `present` only now, so no earlier step can name it.
  step.endpoint = ReadEndpoint(value["endpoint"], path + ".endpoint");
  present.Add(step.endpoint, path);
}

void ReadSetState(const json& value, const std::string& path, TimelineEndpoints& present,
                  TimelineStep& step) {
  ReadPresentId(value, path, present, step);
  if (!value.contains("state")) {
    Fail(path, "\"state\" is missing");
  }
  step.state = ReadState(value["state"], path + ".state");
  // Follows what the system does when the state changes: an endpoint that is no longer active
  // loses its sessions. After "unplugged", a stopCapture for "voicechat#1" is refused until a new
  // startCapture has named it.
  if (step.state != DEVICE_STATE_ACTIVE) {
    present.EndSessions(step.id);
  }
}

void ReadStartCapture(const json& value, const std::string& path, TimelineEndpoints& present,
                      TimelineStep& step) {
  ReadPresentId(value, path, present, step);
  // FlowOf relies on the id check just above.
  if (present.FlowOf(step.id) != eCapture) {
    Fail(path + ".id", Quoted(step.id) + " is not a capture endpoint");
  }
  if (!value.contains("session")) {
    Fail(path, "\"session\" is missing");
  }
  // "session" is a whole object here, while stopCapture and appMute give only the id as a string.
  step.session = ReadSession(value["session"], path + ".session");
  present.StartSession(step.id, step.session.id, path);
}

void ReadStopCapture(const json& value, const std::string& path, TimelineEndpoints& present,
                     TimelineStep& step) {
  ReadPresentId(value, path, present, step);
  // Only the id of step.session is filled; its other fields keep their defaults and mean nothing
  // for this step. The session must be looked up before it is taken out of `present`.
  step.session.id = present.PresentSession(value, step.id, path);
  present.StopSession(step.id, step.session.id);
}

void ReadAppMute(const json& value, const std::string& path, TimelineEndpoints& present,
                 TimelineStep& step) {
  ReadPresentId(value, path, present, step);
  step.session.id = present.PresentSession(value, step.id, path);
  if (!value.contains("muted")) {
    Fail(path, "\"muted\" is missing");
  }
  // The wanted value goes into step.muted, not into step.session.muted, which belongs to
  // startCapture.
  step.muted = ReadBool(value["muted"], path + ".muted");
}

void ReadSetVolume(const json& value, const std::string& path, TimelineEndpoints& present,
                   TimelineStep& step) {
  ReadPresentId(value, path, present, step);
  if (!value.contains("volume")) {
    Fail(path, "\"volume\" is missing");
  }
  const json& volume = value["volume"];
  // The same range that SimulatedAudioSystem::SetVolume accepts, checked here so that the error
  // names the step.
  if (!volume.is_number() || volume.get<double>() < 0.0 || volume.get<double>() > 1.0) {
    Fail(path + ".volume", "must be a number from 0 to 1");
  }
  step.volume = volume.get<float>();
}

void ReadSetDefault(const json& value, const std::string& path, TimelineEndpoints& present,
                    TimelineStep& step) {
  if (!value.contains("flow")) {
    Fail(path, "\"flow\" is missing");
  }
  step.flow = ReadFlow(value["flow"], path + ".flow");
  if (!value.contains("role")) {
    Fail(path, "\"role\" is missing");
  }
  step.role = ReadRole(value["role"], path + ".role");
  // The member has to be written even when no endpoint is meant, so that a forgotten id is not
  // taken for clearing the role.
  if (!value.contains("id")) {
    Fail(path, "\"id\" is missing (null: no endpoint holds the role)");
  }
  // With null, defaultId stays nullopt. "flow" cannot be derived from the endpoint in that case,
  // which is why the step always states it; with an id the two must agree.
  if (!value["id"].is_null()) {
    step.defaultId = present.PresentId(value, path);
    if (present.FlowOf(*step.defaultId) != step.flow) {
      Fail(path + ".id", Quoted(*step.defaultId) + " is an endpoint of the other flow");
    }
  }
}

// One kind of step: its name in "do", the members it may have, and how the
// members besides "afterMs" and "do" are read (after they have been checked).
struct StepReader {
  const char* name;
  TimelineStep::Kind kind;
  // Has to list "afterMs" and "do" as well, because CheckMembers looks at the whole step.
  std::vector<const char*> members;
  // Fills the fields of this kind and also brings `present` up to the point after the step.
  void (*read)(const json& value, const std::string& path, TimelineEndpoints& present,
               TimelineStep& step);
};

// In the order that the message for an unknown step names them.
const std::vector<StepReader>& StepReaders() {
  using Kind = TimelineStep::Kind;
  // Built once, on the first call. A new kind of step needs a row here with its full member list
  // and a reader; the lookup in ReadStep and the message from StepNames then follow by themselves.
  static const std::vector<StepReader> readers = {
      {"remove", Kind::Remove, {"afterMs", "do", "id"}, ReadRemove},
      {"add", Kind::Add, {"afterMs", "do", "endpoint"}, ReadAdd},
      {"setState", Kind::SetState, {"afterMs", "do", "id", "state"}, ReadSetState},
      {"mute", Kind::Mute, {"afterMs", "do", "id"}, ReadPresentId},
      {"unmute", Kind::Unmute, {"afterMs", "do", "id"}, ReadPresentId},
      {"setVolume", Kind::SetVolume, {"afterMs", "do", "id", "volume"}, ReadSetVolume},
      {"setDefault", Kind::SetDefault, {"afterMs", "do", "flow", "role", "id"}, ReadSetDefault},
      {"reloadDriver", Kind::ReloadDriver, {"afterMs", "do", "id"}, ReadPresentId},
      {"startCapture", Kind::StartCapture, {"afterMs", "do", "id", "session"}, ReadStartCapture},
      {"stopCapture", Kind::StopCapture, {"afterMs", "do", "id", "session"}, ReadStopCapture},
      {"appMute", Kind::AppMute, {"afterMs", "do", "id", "session", "muted"}, ReadAppMute},
  };
  return readers;
}

// E.g. "\"remove\", \"add\" or \"setState\"".
std::string StepNames() {
  const auto& readers = StepReaders();
  std::string names;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (i > 0) {
      // The last name gets " or " and the ones between get a comma: with three names, i = 1 adds
      // ", " and i = 2 adds " or ".
      names += i + 1 == readers.size() ? " or " : ", ";
    }
    names += Quoted(readers[i].name);
  }
  return names;
}

// Reading a step changes `present`, so the steps must be read once each and in order. `earliest`
// is the time of the step before.
TimelineStep ReadStep(const json& value, const std::string& path, TimelineEndpoints& present,
                      std::chrono::milliseconds earliest) {
  if (!value.is_object()) {
    Fail(path, "must be an object");
  }
  if (!value.contains("afterMs")) {
    Fail(path, "\"afterMs\" is missing");
  }
  const json& after = value["afterMs"];
  // 1500.0 and 1.5e3 are floating-point literals and are refused. A number too large for 64 signed
  // bits wraps to a negative one in get() and fails the first comparison.
  if (!after.is_number_integer() || after.get<std::int64_t>() < 0 ||
      after.get<std::int64_t>() > 24 * 3600 * 1000) {
    Fail(path + ".afterMs", "must be a whole number of milliseconds from 0 to 86400000");
  }
  TimelineStep step;
  step.after = std::chrono::milliseconds(after.get<std::int64_t>());
  // Equal times are allowed; such steps keep their order in the list.
  if (step.after < earliest) {
    Fail(path + ".afterMs",
         "must not be less than the step before's (" + std::to_string(earliest.count()) + ")");
  }
  if (!value.contains("do")) {
    Fail(path, "\"do\" is missing");
  }
  // Read before the members are checked, since the allowed members depend on it. A misspelt step
  // is therefore reported as such, not through one of its members.
  const std::string action = ReadString(value["do"], path + ".do");
  for (const StepReader& reader : StepReaders()) {
    if (action != reader.name) {
      continue;
    }
    CheckMembers(value, path, reader.members);
    step.kind = reader.kind;
    reader.read(value, path, present, step);
    return step;
  }
  Fail(path + ".do", "unknown step " + Quoted(action) + " (expected " + StepNames() + ")");
}

void ReadTimeline(const json& value, Scenario& scenario) {
  if (!value.is_array()) {
    Fail("timeline", "must be an array");
  }
  TimelineEndpoints present(scenario);
  // With steps at 0, 500 and 500 all pass; a fourth at 200 fails against 500.
  std::chrono::milliseconds earliest{0};
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string path = "timeline[" + std::to_string(i) + "]";
    scenario.timeline.push_back(ReadStep(value[i], path, present, earliest));
    earliest = scenario.timeline.back().after;
  }
}

}  // namespace

// The order matters: defaults and timeline are checked against the endpoints and sessions read
// before them, wherever they stand in the text.
Scenario ParseScenario(const std::string& jsonText) {
  json document;
  try {
    // Text after the closing brace, or no text at all, is a syntax error. A ScenarioError thrown
    // by the callback is not a json::exception, so it passes the handler below unchanged.
    document = json::parse(jsonText, RefuseDuplicatesAndDepth());
  } catch (const json::exception& error) {
    // Every error of the library (a syntax error, a number out of range):
    // one line without its "[json.exception.parse_error.101] " prefix.
    std::string detail = error.what();
    const auto end = detail.find("] ");
    // rfind with position 0 tests whether the text starts with the prefix. A message of another
    // form is kept whole.
    if (detail.rfind("[json.exception", 0) == 0 && end != std::string::npos) {
      detail.erase(0, end + 2);
    }
    Fail("", "not valid JSON: " + detail);
  }
  if (!document.is_object()) {
    Fail("", "the file must hold one JSON object");
  }
  CheckMembers(document, "", {"endpoints", "defaults", "timeline"});
  if (!document.contains("endpoints")) {
    Fail("", "\"endpoints\" is missing");
  }
  const json& endpoints = document["endpoints"];
  // An empty array is valid and gives a system without endpoints.
  if (!endpoints.is_array()) {
    Fail("endpoints", "must be an array");
  }

  Scenario scenario;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const std::string path = "endpoints[" + std::to_string(i) + "]";
    std::vector<SessionSetup> sessions;
    EndpointSetup endpoint = ReadEndpoint(endpoints[i], path, &sessions);
    if (!ids.insert(endpoint.id).second) {
      Fail(path + ".id", "duplicate id " + Quoted(endpoint.id));
    }
    // Must come before the endpoint is moved away, as its id is the key. Empty lists get no entry.
    if (!sessions.empty()) {
      scenario.sessions[endpoint.id] = std::move(sessions);
    }
    scenario.endpoints.push_back(std::move(endpoint));
  }
  if (document.contains("defaults")) {
    ReadDefaults(document["defaults"], scenario);
  }
  if (document.contains("timeline")) {
    ReadTimeline(document["timeline"], scenario);
  }
  return scenario;
}

// The errors do not name the file, so the caller has to. The descriptor is closed by hand on each
// way out, before Fail throws.
Scenario LoadScenarioFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; it
  // is then refused as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Fail("", std::string("cannot read the file (") + std::strerror(errno) + ")");
  }
  struct stat facts {};
  // Asks about the open descriptor, not the path, so the file that is checked is the one that is
  // read. A directory can be opened for reading and is refused here.
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(fd);
    Fail("", "not a regular file");
  }
  // Ends by throwing, so the code after a call is not reached.
  const auto tooLarge = [fd]() {
    ::close(fd);
    Fail("", "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  };
  // A file of exactly 1048576 bytes still passes.
  if (static_cast<std::uintmax_t>(facts.st_size) > kMaxFileBytes) {
    tooLarge();
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    // A read may give less than the buffer holds; only 0 means the end of the file.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) {
        continue;
      }
      // Saved first, because close() may change errno.
      const int error = errno;
      ::close(fd);
      Fail("", std::string("cannot read the file (") + std::strerror(error) + ")");
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // Also covers files that report size 0 but have content, such as those under /proc. At most
    // one buffer beyond the limit is held in memory.
    if (text.size() > kMaxFileBytes) {
      tooLarge();  // it grew while being read
    }
  }
  ::close(fd);
  // The descriptor is closed by now, so an error thrown by the parser leaves nothing open.
  return ParseScenario(text);
}

}  // namespace SimAudio
