// The plug-in's promises under random histories: every input is a seeded,
// reproducible sequence of host events (appear, disappear, key-down, key-up,
// settings changes among single endpoints, sets, every microphone and the
// press modes, wake, link close), audio events made from outside (mute,
// unmute, remove, add, default change, driver reload, failing operations)
// and steps of a manual clock, on the simulated audio system. Unless the
// input starts with kEndpointKeysOnly (the earlier regression seeds do, so
// that they decode as they were written), keys may also be app keys, and
// programs start and stop recording and the mixer mutes their sessions.
// After each quiet point it checks:
//   - a key that shows muted has every target endpoint muted (an app key:
//     every session of its app on its targets);
//   - a key that shows live has at least one active target live (an app
//     key: one session of its app);
//   - an app key shows the unavailable face exactly while its app records
//     nothing on its targets;
//   - once every hold has ended, each microphone is back in the state it had
//     before the first of them began, its level too (keys may hard-mute;
//     one that a hard key's hold left muted is at 0 instead), and so is each
//     session that is still there, unless something other than a hold
//     changed microphones or sessions in between;
//   - during holds, no microphone that a hold keeps live is at level 0
//     because of a hold;
//   - a mute or unmute from outside during holds (of a microphone or of a
//     session) stands after them, also when it comes back to the held value.
// and the sanitizers check the rest. A broken promise aborts with the
// history that led to it.
//
// The link is a real connection manager whose connection has ended; its I/O
// context runs on the fuzzer's thread, and an outbound observer records what
// each key shows.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "audio/MuteControl.h"
#include "fuzz/DeadLink.h"
#include "runtime/InjectedFailures.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDInboundDispatch.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "tests/support/ManualClock.h"

namespace {

using json = nlohmann::json;

const std::array<std::string, 3> kMics = {"{0.0.1.00000000}.{a}", "{0.0.1.00000000}.{b}",
                                          "{0.0.1.00000000}.{c}"};
const std::string kSpeaker = "{0.0.0.00000000}.{speaker}";
const std::string kGone = "{0.0.1.00000000}.{gone}";
constexpr int kKeys = 4;
constexpr float kLevel = 0.5f;  // every microphone's level at the start
// The first byte of an input that leaves out the app keys and the sessions.
constexpr std::uint8_t kEndpointKeysOnly = 0xE0;
// The programs that record: two of "voicechat" (two processes), one other.
struct Program {
  const char* executable;
  std::uint32_t processId;
};
constexpr std::array<Program, 3> kPrograms = {
    {{"voicechat", 40}, {"voicechat", 41}, {"recorder", 50}}};

// What a key last showed: its state, and whether the unavailable face.
struct Face {
  std::optional<int> state;
  bool unavailable = false;
};

struct Link {
  Link() {
    setenv("HUSHKEY_AUDIO_SCENARIO", "builtin", 1);
    setenv("PATH", "", 1);  // sounds are asked for but never played
    ESDClock::Install(&clock);
    initialPlugin = std::make_unique<QuellonStreamDeckPlugin>();
    manager = ManagerOnDeadLink(initialPlugin.get());
    io = manager->GetIOContext();
    // Runs on the fuzzer's thread, which runs the I/O context.
    // Only the keys' faces are read, and an image only for whether it is
    // the key's own (empty) one: the unavailable art is not parsed.
    manager->SetOutboundObserver([this](const std::string& text) {
      const bool state = text.find(R"("event":"setState")") != std::string::npos;
      const bool image = !state && text.find(R"("event":"setImage")") != std::string::npos;
      if (!state && !image) {
        return;
      }
      const std::size_t at = text.find(R"("context":")");
      const std::size_t from = at + 11;
      const std::string context = text.substr(from, text.find('"', from) - from);
      if (state) {
        faces[context].state = json::parse(text)["payload"].value("state", -1);
      } else {
        faces[context].unavailable = text.find(R"("image":"")") == std::string::npos;
      }
    });
  }

  // Delivers the audio notifications and runs what they and the events posted.
  // Until neither has anything left to do.
  void Settle() {
    std::size_t ran = 0;
    do {
      SimAudio::System().Flush();
      io->restart();
      ran = io->poll();
    } while (ran > 0);
  }

  ManualClock clock;
  std::unique_ptr<QuellonStreamDeckPlugin> initialPlugin;
  std::unique_ptr<ESDConnectionManager> manager;
  std::shared_ptr<asio::io_context> io;
  std::map<std::string, Face> faces;
};

enum class Kind { Mute, Unmute, Toggle, App };

// What the fuzzer knows of one key.
struct Key {
  std::string context;
  std::optional<Kind> kind;  // fixed by its first event
  json settings = json::object();
  bool visible = false;
  bool down = false;
  std::string downMode;  // the press mode the key-down came under
  ESDClock::TimePoint downAt{};
  bool endedEarly = false;  // a safety net ended the press's hold
};

const char* UuidOf(Kind kind) {
  switch (kind) {
    case Kind::Mute:
      return ActionUUIDs::kMute.c_str();
    case Kind::Unmute:
      return ActionUUIDs::kUnmute.c_str();
    case Kind::Toggle:
      return ActionUUIDs::kToggle.c_str();
    case Kind::App:
      return ActionUUIDs::kApp.c_str();
  }
  return "";
}

json TargetSettings(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return {{"deviceID", kMics[0]}};
    case 1:
      return {{"deviceID", kMics[1]}};
    case 2:
      return {{"deviceID", kMics[2]}};
    case 3:
      return {{"deviceID", SpecialDeviceIds::DefaultInput}};
    case 4:
      return {{"deviceID", SpecialDeviceIds::AllInputs}};
    case 5:
      return {{"deviceIDs", {kMics[0], kMics[1]}}};
    case 6:
      return {{"deviceIDs", {kMics[1], kMics[2], SpecialDeviceIds::DefaultInput}}};
    default:
      return {{"deviceID", kGone}};
  }
}

json RandomSettings(FuzzedDataProvider& in) {
  json settings = TargetSettings(in);
  // One byte for the flags; "muteOnStart" is rarer, as it disturbs the holds.
  const int flags = in.ConsumeIntegralInRange(0, 15);
  settings["feedbackSounds"] = (flags & 1) != 0;
  settings["hardMute"] = (flags & 2) != 0;
  settings["muteOnStart"] = (flags & 12) == 12;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      settings["pressMode"] = "toggle";
      break;
    case 1:
      settings["pressMode"] = "holdToTalk";
      break;
    case 2:
      settings["pressMode"] = "pushToTalk";
      break;
    case 3:
      settings["pressMode"] = "pushToMute";
      break;
    default:
      settings["ptt"] = true;  // stored before press modes: hold-to-talk
  }
  return settings;
}

// An app key's: its app, one microphone, the default or every one, and a
// press mode.
json RandomAppSettings(FuzzedDataProvider& in) {
  json settings = {{"appName", in.ConsumeBool() ? "voicechat" : "recorder"}};
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
    case 1:
    case 2:
      settings["deviceID"] = kMics[in.ConsumeIntegralInRange(0, 2)];
      break;
    case 3:
      settings["deviceID"] = SpecialDeviceIds::DefaultInput;
      break;
    default:
      break;  // every microphone
  }
  settings["feedbackSounds"] = in.ConsumeBool();
  static const std::array<const char*, 4> kModes = {"toggle", "holdToTalk", "pushToTalk",
                                                    "pushToMute"};
  settings["pressMode"] = kModes[in.ConsumeIntegralInRange<size_t>(0, kModes.size() - 1)];
  return settings;
}

json SettingsFor(Kind kind, FuzzedDataProvider& in) {
  return kind == Kind::App ? RandomAppSettings(in) : RandomSettings(in);
}

std::string PressModeOf(const Key& key) {
  if (key.kind != Kind::Toggle && key.kind != Kind::App) {
    return "toggle";
  }
  if (key.settings.contains("pressMode")) {
    return key.settings["pressMode"];
  }
  return key.settings.value("ptt", false) ? "holdToTalk" : "toggle";
}

bool Active(const std::string& id) {
  for (const std::string& mic : kMics) {
    if (mic == id) {
      return SimAudio::System().HasEndpoint(id);
    }
  }
  return false;
}

// The endpoints a key's settings stand for now.
std::set<std::string> Targets(const json& settings, const std::string& defaultMic) {
  std::vector<std::string> named;
  if (settings.contains("appName") && settings.value("deviceID", "").empty()) {
    named.push_back(SpecialDeviceIds::AllInputs);  // an app key on every microphone
  } else if (settings.contains("deviceIDs")) {
    named = settings["deviceIDs"].get<std::vector<std::string>>();
  } else {
    named.push_back(settings.value("deviceID", ""));
  }
  std::set<std::string> ids;
  for (const std::string& id : named) {
    if (id == SpecialDeviceIds::AllInputs) {
      for (const std::string& mic : kMics) {
        if (Active(mic)) {
          ids.insert(mic);
        }
      }
    } else if (id == SpecialDeviceIds::DefaultInput) {
      if (Active(defaultMic)) {
        ids.insert(defaultMic);
      }
    } else if (Active(id)) {
      ids.insert(id);
    }
  }
  return ids;
}

// A program's session that the history started.
struct Recording {
  std::string mic;
  std::string id;
  Program program;

  // Whether it still records (its microphone may be gone, with it).
  bool Present() const {
    return SimAudio::System().HasEndpoint(mic) && SimAudio::System().HasSession(mic, id);
  }
};

class History {
 public:
  History(Link& link, bool withApps) : link(link), withApps(withApps) {
    auto& system = SimAudio::System();
    system.Reset();
    for (const std::string& mic : kMics) {
      system.AddEndpoint({mic, eCapture, DEVICE_STATE_ACTIVE, "Mic", {}, {}, /*muted=*/true});
      system.SetVolume(mic, kLevel);
    }
    system.AddEndpoint({kSpeaker, eRender, DEVICE_STATE_ACTIVE, "Speaker", {}, {}});
    SetDefaultMic(kMics[0]);
    system.Flush();
    link.faces.clear();
    plugin = std::make_unique<QuellonStreamDeckPlugin>();
    plugin->SetConnectionManager(link.manager.get());
    for (int k = 0; k < kKeys; ++k) {
      keys[k].context = "k" + std::to_string(k);
    }
  }

  ~History() {
    SimAudio::System().SetOperationFailure(Standin::PlatformOperation::GetMute, S_OK);
    SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, S_OK);
    ClearSessionFailures();
    plugin.reset();
    link.Settle();
  }

  void Run(FuzzedDataProvider& in) {
    while (in.remaining_bytes() > 0 && steps < 200) {
      Step(in);
      ++steps;
    }
    // Every key is let go, and every delay passes.
    for (Key& key : keys) {
      if (key.down) {
        KeyEvent(key, "keyUp");
      }
    }
    QuietPoint();
    // The host quits: no hold may outlive the link.
    Note("link closes");
    asio::post(*link.io, [this] { plugin->HandleLinkClosed(); });
    link.Settle();
    CheckHolds(/*final=*/true);
  }

 private:
  void Step(FuzzedDataProvider& in) {
    Key& key = keys[in.ConsumeIntegralInRange(0, kKeys - 1)];
    switch (in.ConsumeIntegralInRange(0, withApps ? 19 : 15)) {
      case 0:
      case 1: {
        const bool reappears = key.kind && !key.visible;
        if (!key.kind) {
          key.kind = static_cast<Kind>(in.ConsumeIntegralInRange(0, withApps ? 3 : 2));
        }
        key.settings = SettingsFor(*key.kind, in);
        if (key.kind == Kind::App && reappears) {
          // A key back on the canvas mutes the new streams of an app it
          // showed muted: no hold's doing.
          Outside("app key " + key.context + " appears", Sessions);
        }
        key.visible = true;
        KeyEvent(key, "willAppear");
        break;
      }
      case 2:
        if (key.kind) {
          KeyEvent(key, "willDisappear");
          key.visible = false;
          // The key that leaves is up; a late key-up of it counts as a plain one.
          key.down = false;
        }
        break;
      case 3:
      case 4:
        if (key.kind) {
          KeyEvent(key, "keyDown");
        }
        break;
      case 5:
      case 6:
        if (key.kind) {
          KeyEvent(key, "keyUp");
        }
        break;
      case 7:
        if (key.kind) {
          const json before = key.settings;
          key.settings = SettingsFor(*key.kind, in);
          if (before.value("deviceID", "") != key.settings.value("deviceID", "") ||
              before.value("deviceIDs", json()) != key.settings.value("deviceIDs", json()) ||
              before.value("appName", "") != key.settings.value("appName", "")) {
            EndHoldEarly(key);  // the hold ends before the key binds elsewhere
          }
          KeyEvent(key, "didReceiveSettings");
        }
        break;
      case 8:
        Note("wake");
        for (Key& each : keys) {
          EndHoldEarly(each);
        }
        MutedUnaskedAtWake();
        Dispatch(R"({"event":"systemDidWakeUp"})");
        break;
      case 9: {
        static constexpr std::array<std::chrono::milliseconds, 3> kSteps = {
            std::chrono::milliseconds(100),
            ToggleMuteAction::kLongPress + std::chrono::milliseconds(100),
            ToggleMuteAction::kRetryInterval + std::chrono::milliseconds(100)};
        const auto step = kSteps[in.ConsumeIntegralInRange<size_t>(0, kSteps.size() - 1)];
        Note("time +" + std::to_string(step.count()) + " ms");
        link.Settle();  // delays are measured from what came before
        link.clock.Advance(step);
        break;
      }
      case 10:
      case 11: {
        const std::string& mic = kMics[in.ConsumeIntegralInRange(0, 2)];
        const bool mute = in.ConsumeBool();
        if (SimAudio::System().HasEndpoint(mic)) {
          Outside(std::string(mute ? "mute " : "unmute ") + mic, Endpoints);
          const bool changes = SimAudio::System().Muted(mic) != mute;
          SimAudio::System().SetMuted(mic, mute);
          if (changes) {
            Stands(standing, mic, mute);
          }
        }
        break;
      }
      case 12: {
        const std::string& mic = kMics[in.ConsumeIntegralInRange(0, 2)];
        auto& system = SimAudio::System();
        if (system.HasEndpoint(mic)) {
          Outside("remove " + mic, Endpoints);
          system.RemoveEndpoint(mic);
        } else {
          Outside("add " + mic, Endpoints);
          system.AddEndpoint({mic, eCapture, DEVICE_STATE_ACTIVE, "Mic", {}, {}, in.ConsumeBool()});
        }
        break;
      }
      case 13: {
        const std::string& mic = kMics[in.ConsumeIntegralInRange(0, 2)];
        if (in.ConsumeBool()) {
          if (SimAudio::System().HasEndpoint(mic)) {
            Outside("default " + mic, Endpoints);
            SetDefaultMic(mic);
          }
        } else if (SimAudio::System().HasEndpoint(mic)) {
          // Nothing tells the plug-in of it (as across sleep): the next
          // quiet point wakes it, which binds dead activations afresh.
          Outside("driver reload " + mic, Endpoints);
          SimAudio::System().InvalidateInterfaces(mic);
          failuresSinceQuiet = true;
        }
        break;
      }
      case 14: {
        const bool read = in.ConsumeBool();
        Outside(read ? "GetMute fails" : "SetMute fails", Endpoints);
        SimAudio::System().SetOperationFailure(
            read ? Standin::PlatformOperation::GetMute : Standin::PlatformOperation::SetMute,
            E_FAIL);
        failuresSinceQuiet = true;
        break;
      }
      case 16: {
        // A program starts recording: a new stream, or one that restarts.
        const std::string& mic = kMics[in.ConsumeIntegralInRange(0, 2)];
        const Program& program = kPrograms[in.ConsumeIntegralInRange<size_t>(0, 2)];
        if (SimAudio::System().HasEndpoint(mic)) {
          Recording started{mic, "s" + std::to_string(++sessionsMade), program};
          Note("outside: " + std::string(program.executable) + " starts " + started.id + " on " +
               mic);
          SimAudio::SessionSetup setup;
          setup.id = started.id;
          setup.processId = program.processId;
          setup.executablePath = std::string("/usr/bin/") + program.executable;
          setup.muted = in.ConsumeBool();
          SimAudio::System().StartCapture(mic, setup);
          recordings.push_back(std::move(started));
        }
        break;
      }
      case 17:
        if (Recording* recording = SomeRecording(in)) {
          Note("outside: " + recording->id + " stops");
          SimAudio::System().StopCapture(recording->mic, recording->id);
        }
        break;
      case 18:
        if (Recording* recording = SomeRecording(in)) {
          const bool mute = in.ConsumeBool();
          Outside(std::string("the mixer ") + (mute ? "mutes " : "unmutes ") + recording->id,
                  Sessions);
          const bool changes =
              SimAudio::System().SessionMuted(recording->mic, recording->id) != mute;
          SimAudio::System().SetSessionMuted(recording->mic, recording->id, mute);
          if (changes) {
            Stands(sessionsStanding, recording->mic + "/" + recording->id, mute);
          }
        }
        break;
      case 19: {
        const bool read = in.ConsumeBool();
        Outside(read ? "the sessions' GetMute fails" : "the sessions' SetMute fails", Sessions);
        SimAudio::System().SetOperationFailure(read ? Standin::PlatformOperation::SessionGetMute
                                                    : Standin::PlatformOperation::SessionSetMute,
                                               E_FAIL);
        failuresSinceQuiet = true;
        break;
      }
      default:
        QuietPoint();
        break;
    }
    link.Settle();
  }

  // A session that is still recording, or null.
  Recording* SomeRecording(FuzzedDataProvider& in) {
    std::vector<Recording*> present;
    for (Recording& recording : recordings) {
      if (recording.Present()) {
        present.push_back(&recording);
      }
    }
    if (present.empty()) {
      return nullptr;
    }
    return present[in.ConsumeIntegralInRange<size_t>(0, present.size() - 1)];
  }

  static void ClearSessionFailures() {
    SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SessionGetMute, S_OK);
    SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SessionSetMute, S_OK);
  }

  // The sessions of `key`'s app on its targets now.
  std::vector<const Recording*> SessionsOf(const Key& key) const {
    const std::set<std::string> targets =
        Targets(key.settings, MapSpecialDeviceId(SpecialDeviceIds::DefaultInput));
    std::vector<const Recording*> sessions;
    for (const Recording& recording : recordings) {
      if (key.settings.value("appName", "") == recording.program.executable &&
          targets.count(recording.mic) > 0 && recording.Present()) {
        sessions.push_back(&recording);
      }
    }
    return sessions;
  }

  void CheckAppFace(const Key& key, const Face& face) {
    const std::vector<const Recording*> sessions = SessionsOf(key);
    if (face.unavailable != sessions.empty()) {
      Fail(key.context + (face.unavailable ? " shows unavailable, but its app records"
                                           : " shows a state, but its app records nothing"));
    }
    if (sessions.empty()) {
      return;
    }
    bool allMuted = true;
    for (const Recording* recording : sessions) {
      allMuted = allMuted && SimAudio::System().SessionMuted(recording->mic, recording->id);
    }
    const bool showsMuted = face.state.value_or(0) == 0;
    if (showsMuted != allMuted) {
      Fail(key.context + (showsMuted ? " shows its app muted, but a session is live"
                                     : " shows its app live, but every session is muted"));
    }
  }

  void KeyEvent(Key& key, const std::string& event) {
    const std::string mode = PressModeOf(key);
    if (event == "keyDown" && !key.down) {
      key.down = true;
      key.downMode = mode;
      key.downAt = link.clock.Now();
      key.endedEarly = false;
      if (mode != "toggle" && HoldsDown() == 1 && !episode) {
        StartEpisode();
      }
      if (mode != "toggle" && key.settings.value("hardMute", false)) {
        hardHeld = true;  // its hold may leave a microphone muted at 0
      }
    } else if (event == "keyUp") {
      const bool wasDown = key.down;
      key.down = false;
      // A key-up that is a plain change of its own (not the end of a hold)
      // is something other than a hold: the history is disturbed.
      const bool tap = key.downMode == "holdToTalk" &&
                       link.clock.Now() - key.downAt < ToggleMuteAction::kLongPress;
      if (!wasDown || key.downMode == "toggle" || (tap && !key.endedEarly)) {
        // Its change may still be in its delay.
        Disturb(key.kind == Kind::App ? Sessions : Endpoints);
      }
    }
    if (event == "willAppear" && key.settings.value("muteOnStart", false)) {
      // Its first appearance mutes its targets: no hold's doing.
      Disturb(Endpoints);
    }
    Note(event + " " + key.context + " " + key.settings.dump());
    json message = {
        {"event", event},
        {"action", UuidOf(*key.kind)},
        {"context", key.context},
        {"device", "fuzz-device"},
        {"payload", {{"settings", key.settings}, {"coordinates", {{"column", 0}, {"row", 0}}}}}};
    Dispatch(message.dump());
  }

  void EndHoldEarly(Key& key) {
    if (key.down) {
      key.endedEarly = key.downMode != "toggle";
    }
  }

  int HoldsDown() const {
    int down = 0;
    for (const Key& key : keys) {
      if (key.down && key.downMode != "toggle") {
        ++down;
      }
    }
    return down;
  }

  // A wake mutes the targets of the keys on the canvas with "muteOnStart".
  void MutedUnaskedAtWake() {
    for (const Key& each : keys) {
      if (each.kind && each.visible && each.settings.value("muteOnStart", false)) {
        Disturb(Endpoints);
      }
    }
  }

  void Dispatch(const std::string& text) {
    // Posted, so that it runs on the I/O thread as a host message does.
    asio::post(*link.io, [this, text] { DispatchInboundMessage(text, *plugin); });
  }

  // What a change other than a hold's may have changed: the microphones'
  // flags and levels, the sessions' flags, or both.
  enum Affects { Endpoints = 1, Sessions = 2 };

  void Outside(const std::string& what, int affects) {
    Note("outside: " + what);
    Disturb(affects);
  }

  void Disturb(int affects) {
    // Whatever else changed may have changed what the mixer set: only the
    // mixer's changes since the last other one are known to stand.
    if ((affects & Endpoints) != 0) {
      standing.clear();
    }
    if ((affects & Sessions) != 0) {
      sessionsStanding.clear();
    }
    if ((affects & Endpoints) != 0) {
      disturbed = true;
      disturbedSinceQuiet = true;
    }
    if ((affects & Sessions) != 0) {
      sessionsDisturbed = true;
      sessionsDisturbedSinceQuiet = true;
    }
  }

  void SetDefaultMic(const std::string& mic) {
    defaultMic = mic;
    SimAudio::System().SetDefault(eCapture, eConsole, mic);
    SimAudio::System().SetDefault(eCapture, eCommunications, mic);
  }

  void StartEpisode() {
    episode = true;
    // A change made since the last quiet point may still be in its delay.
    disturbed = disturbedSinceQuiet;
    sessionsDisturbed = sessionsDisturbedSinceQuiet;
    snapshot.clear();
    hardHeld = false;
    standing.clear();
    sessionsStanding.clear();
    for (const std::string& mic : kMics) {
      if (SimAudio::System().HasEndpoint(mic)) {
        snapshot[mic] = {SimAudio::System().Muted(mic),
                         std::as_const(SimAudio::System()).Volume(mic)};
      }
    }
    sessionSnapshot.clear();
    for (const Recording& recording : recordings) {
      if (recording.Present()) {
        sessionSnapshot[recording.mic + "/" + recording.id] =
            SimAudio::System().SessionMuted(recording.mic, recording.id);
      }
    }
  }

  // Failures clear, every delay and retry is over, and, after failures, a
  // wake makes every key read its target afresh.
  void QuietPoint() {
    Note("quiet point");
    SimAudio::System().SetOperationFailure(Standin::PlatformOperation::GetMute, S_OK);
    SimAudio::System().SetOperationFailure(Standin::PlatformOperation::SetMute, S_OK);
    ClearSessionFailures();
    if (failuresSinceQuiet) {
      failuresSinceQuiet = false;
      for (Key& each : keys) {
        EndHoldEarly(each);
      }
      MutedUnaskedAtWake();
      Dispatch(R"({"event":"systemDidWakeUp"})");
    }
    link.Settle();
    for (int i = 0; i < 3; ++i) {
      link.clock.Advance(ToggleMuteAction::kRetryInterval);
      link.Settle();
    }
    disturbedSinceQuiet = false;
    sessionsDisturbedSinceQuiet = false;
    CheckFaces();
    CheckLiveHoldsHaveALevel();
    CheckHolds(/*final=*/false);
  }

  // During holds, before anything but holds changed the microphones: one
  // that a hold keeps live has a level, unless it had none at the start.
  void CheckLiveHoldsHaveALevel() {
    if (!episode || disturbed || HoldsDown() == 0) {
      return;
    }
    for (const Key& key : keys) {
      if (!key.down || key.downMode == "toggle" || key.kind == Kind::App || key.endedEarly) {
        continue;
      }
      for (const std::string& mic :
           Targets(key.settings, MapSpecialDeviceId(SpecialDeviceIds::DefaultInput))) {
        const auto before = snapshot.find(mic);
        if (before == snapshot.end() || before->second.second <= 0.0f ||
            SimAudio::System().Muted(mic)) {
          continue;
        }
        if (std::as_const(SimAudio::System()).Volume(mic) <= 0.0f) {
          Fail(mic + " is live under " + key.context + "'s hold, at level 0");
        }
      }
    }
  }

  void CheckFaces() {
    for (const Key& key : keys) {
      if (!key.kind || !key.visible) {
        continue;
      }
      const Face& face = link.faces[key.context];
      if (key.kind == Kind::App) {
        CheckAppFace(key, face);
        continue;
      }
      if (face.unavailable) {
        continue;
      }
      // A key never sent a state shows the host's first one, state 0.
      const int state = face.state.value_or(0);
      const bool showsMuted = key.kind == Kind::Unmute ? state == 1 : state == 0;
      // The system's own default, as the audio layer reads it.
      const std::set<std::string> targets =
          Targets(key.settings, MapSpecialDeviceId(SpecialDeviceIds::DefaultInput));
      bool allMuted = !targets.empty();
      bool anyLive = false;
      for (const std::string& id : targets) {
        const bool muted = SimAudio::System().Muted(id);
        allMuted = allMuted && muted;
        anyLive = anyLive || !muted;
      }
      if (showsMuted && !allMuted) {
        for (const std::string& id : targets) {
          std::string layer;
          try {
            layer = Velquist::Audio::ReadMuteState(id) ? "muted" : "live";
          } catch (const std::exception& e) {
            layer = e.what();
          }
          Note("  target " + id + ": system " + (SimAudio::System().Muted(id) ? "muted" : "live") +
               ", audio layer " + layer);
        }
        Fail(key.context + " shows muted, but a target is live or there is none");
      }
      if (!showsMuted && !anyLive) {
        Fail(key.context + " shows live, but no active target is live");
      }
    }
  }

  void CheckHolds(bool final) {
    if (!episode || (!final && HoldsDown() > 0)) {
      return;
    }
    episode = false;
    if (!disturbed) {
      CheckEndpointsBack();
    }
    if (!sessionsDisturbed) {
      CheckSessionsBack();
    }
    CheckChangesStand();
  }

  // The mixer's last change of a microphone or a session during the holds,
  // with nothing else changed after it, is what the holds left.
  void CheckChangesStand() {
    for (const auto& [mic, muted] : standing) {
      if (SimAudio::System().HasEndpoint(mic) && SimAudio::System().Muted(mic) != muted) {
        Fail(mic + ": the mixer's " + (muted ? "mute" : "unmute") +
             " during the holds did not stand after them");
      }
    }
    for (const Recording& recording : recordings) {
      const auto found = sessionsStanding.find(recording.mic + "/" + recording.id);
      if (found != sessionsStanding.end() && recording.Present() &&
          SimAudio::System().SessionMuted(recording.mic, recording.id) != found->second) {
        Fail("session " + recording.id + ": the mixer's change during the holds did not stand");
      }
    }
  }

  // The mixer changed `what` to `muted` during holds. A change that is not
  // reported (a dead activation, a failing call) is not known to stand.
  void Stands(std::map<std::string, bool>& changes, const std::string& what, bool muted) {
    if (episode && !failuresSinceQuiet) {
      changes[what] = muted;
    }
  }

  void CheckEndpointsBack() {
    for (const auto& [mic, before] : snapshot) {
      if (!SimAudio::System().HasEndpoint(mic)) {
        continue;
      }
      if (SimAudio::System().Muted(mic) != before.first) {
        Fail(mic + " did not get its state from before the holds back");
      }
      const float level = std::as_const(SimAudio::System()).Volume(mic);
      // A hard key's hold that ends muted ends at 0, the level remembered.
      const bool hardMuted = hardHeld && before.first && level == 0.0f;
      if (level != before.second && !hardMuted) {
        Fail(mic + " did not get its level from before the holds back: " + std::to_string(level) +
             " for " + std::to_string(before.second));
      }
    }
  }

  void CheckSessionsBack() {
    for (const Recording& recording : recordings) {
      const auto before = sessionSnapshot.find(recording.mic + "/" + recording.id);
      if (before != sessionSnapshot.end() && recording.Present() &&
          SimAudio::System().SessionMuted(recording.mic, recording.id) != before->second) {
        Fail("session " + recording.id + " did not get its state from before the holds back");
      }
    }
  }

  void Note(const std::string& line) { history += line + "\n"; }

  [[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s\nHistory:\n%s", what.c_str(), history.c_str());
    std::abort();
  }

  Link& link;
  const bool withApps;
  std::unique_ptr<QuellonStreamDeckPlugin> plugin;
  std::array<Key, kKeys> keys;
  std::string defaultMic;
  int steps = 0;
  bool episode = false;
  bool disturbed = false;
  bool failuresSinceQuiet = false;
  bool disturbedSinceQuiet = false;
  // The same for the sessions' flags.
  bool sessionsDisturbed = false;
  bool sessionsDisturbedSinceQuiet = false;
  // Each microphone's flag and level when the first hold began.
  std::map<std::string, std::pair<bool, float>> snapshot;
  // Each session's flag when the first hold began, by "<mic>/<session>".
  std::map<std::string, bool> sessionSnapshot;
  // A hard-muting key held during the episode.
  bool hardHeld = false;
  // The mixer's changes during the episode that nothing changed since, by
  // microphone and by "<mic>/<session>".
  std::map<std::string, bool> standing;
  std::map<std::string, bool> sessionsStanding;
  std::vector<Recording> recordings;
  int sessionsMade = 0;
  std::string history;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Link* const link = new Link();
  const bool endpointKeysOnly = size > 0 && data[0] == kEndpointKeysOnly;
  FuzzedDataProvider in(data + (endpointKeysOnly ? 1 : 0), size - (endpointKeysOnly ? 1 : 0));
  History history(*link, !endpointKeysOnly);
  history.Run(in);
  return 0;
}
