#include "DemoMode.h"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ActionKinds.h"
#include "PluginLaunch.h"
#include "tools/fakehost/ConversationPrinter.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/ScenarioNarration.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kStartTimeout = 10s;
constexpr auto kReplyTimeout = 5s;
constexpr auto kExitTimeout = 10s;
constexpr auto kBetweenSteps = 150ms;  // lets each step's replies show up before the next
constexpr auto kToggleHold = 1s;       // push-to-talk: live while held, muted after the release
// After the last step (and the scenario's last event), the demo waits until
// the plug-in has been quiet this long, at most kSettleTimeout.
constexpr auto kQuiet = 600ms;
constexpr auto kSettleTimeout = 10s;
// The plug-in's timeline counts from its sending of the registration, a little
// before the host receives it: each mark comes this much early, so that it is
// printed before the plug-in's reaction, never after.
constexpr auto kMarkAhead = 200ms;
// The scenario's events are due at most a minute or so after the start.
constexpr auto kTimelineTimeout = 90s;

const char* kDefaultInput = "com.velquist.calmline.deviceIds.defaultInput";

struct DemoKey {
  const char* context;
  std::string action;
  nlohmann::json settings;
};

bool IsEvent(const FakeHost::Message& message, const std::string& event) {
  if (message.binary) {
    return false;
  }
  nlohmann::json json = nlohmann::json::parse(message.text, nullptr, false);
  return json.is_object() && json.value("event", "") == event;
}

// Opened with fopen, closed with fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Tells each step of the scenario's timeline when it is due, on a thread of
// its own, so that the mark stands where the plug-in's reaction follows.
class TimelineNarrator {
 public:
  using NoteFunction = std::function<void(const std::string&)>;

  ~TimelineNarrator() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
      thread.join();
    }
  }

  // `zero`: the plug-in's registration, from which the timeline counts.
  void Start(std::chrono::steady_clock::time_point zero, std::vector<NarratedStep> timeline,
             NoteFunction note) {
    steps = std::move(timeline);
    thread = std::thread([this, zero, note = std::move(note)] { Tell(zero, note); });
  }

  // True once every step has been told (at once when there is none).
  bool WaitUntilTold(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return told == steps.size(); });
  }

 private:
  void Tell(std::chrono::steady_clock::time_point zero, const NoteFunction& note) {
    for (const NarratedStep& step : steps) {
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_until(lock, zero + step.after - kMarkAhead, [this] { return stop; })) {
        return;
      }
      lock.unlock();
      note(fmt::format("the scenario, {:.1f} s after the registration: {}",
                       std::chrono::duration<double>(step.after).count(), step.text));
      lock.lock();
      ++told;
      changed.notify_all();
    }
  }

  std::vector<NarratedStep> steps;  // fixed before the thread starts
  std::mutex mutex;                 // guards stop and told
  std::condition_variable changed;
  bool stop = false;
  size_t told = 0;
  std::thread thread;
};

// The scenario file's timeline in words; empty for the built-in set or
// PulseAudio. A file that cannot be read is reported by `note`.
std::vector<NarratedStep> TimelineOf(const AudioChoice& audio,
                                     const std::function<void(const std::string&)>& note) {
  if (audio.scenario.empty() || audio.scenario == "builtin") {
    return {};
  }
  std::ifstream file(audio.scenario);
  std::stringstream text;
  text << file.rdbuf();
  try {
    return NarrateTimeline(text.str());
  } catch (const std::invalid_argument& e) {
    note(fmt::format("the scenario's timeline is not told: {}", e.what()));
    return {};
  }
}

class Demo {
 public:
  explicit Demo(const DemoOptions& options)
      : options(options),
        record(options.recordPath.empty() ? nullptr : std::fopen(options.recordPath.c_str(), "w")),
        recorder(record ? std::make_unique<ConversationPrinter>(start, record.get()) : nullptr),
        printer(start, stdout,
                options.full ? ConversationPrinter::Detail::Full
                             : ConversationPrinter::Detail::Summary),
        host(HostOptions()) {}

  int Run() {
    if (!options.recordPath.empty() && !record) {
      std::fprintf(stderr, "fakehost: cannot write %s\n", options.recordPath.c_str());
      return 2;
    }
    PrintHeader();
    try {
      plugin = LaunchPlugin(options.pluginExe, host.Port(), options.language, options.audio,
                            options.host);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "fakehost: cannot start the plug-in: %s\n", e.what());
      return 2;
    }
    const std::optional<size_t> registration = host.WaitFor(
        [](const FakeHost::Message& m) { return IsEvent(m, "registerPlugin"); }, kStartTimeout);
    const bool registered = registration.has_value();
    if (registered) {
      narrator.Start(host.Messages()[*registration].at,
                     TimelineOf(options.audio, [this](const std::string& t) { Note(t); }),
                     [this](const std::string& text) { Note(text); });
      PlayKeys();
    }

    Note(options.host.QuitSignal() != 0 ? "host ends the plug-in with SIGTERM, as it quits"
                                        : "host closes the connection");
    std::optional<int> code = EndPlugin(host, *plugin, options.host, false, kExitTimeout);
    if (!registered) {
      Note("the plug-in did not register");
    }
    if (!code) {
      Note("the plug-in did not exit when the host ended it; killed");
      PrintFooter();
      return 3;
    }
    Note(fmt::format("plug-in exited with code {}", *code));
    PrintFooter();
    return registered && *code == 0 ? 0 : 1;
  }

 private:
  void PlayKeys() {
    const DemoKey keys[] = {
        {"mute-key", ActionUUIDs::kMute, {{"deviceID", kDefaultInput}, {"feedbackSounds", true}}},
        {"unmute-key",
         ActionUUIDs::kUnmute,
         {{"deviceID", kDefaultInput}, {"feedbackSounds", true}}},
        {"toggle-key",
         ActionUUIDs::kToggle,
         {{"deviceID", kDefaultInput}, {"feedbackSounds", true}, {"pressMode", "pushToTalk"}}},
    };
    const DemoKey& mute = keys[0];
    const DemoKey& unmute = keys[1];
    const DemoKey& toggle = keys[2];
    Note("the host places a Mute, an Unmute and a push-to-talk Toggle key");
    for (const DemoKey& key : keys) {
      host.Keys().Place(key.context, key.action, key.settings);
      Send("willAppear", key);
    }
    Note("the Unmute key is pressed: the microphone is live");
    Press(unmute);
    Note("the Mute key is pressed: the microphone is muted");
    Press(mute);
    Note("the push-to-talk key is held for a second: live while held, muted again after release");
    Send("keyDown", toggle);
    std::this_thread::sleep_for(kToggleHold);
    const size_t beforeRelease = host.MessageCount();
    Send("keyUp", toggle);
    // Push-to-talk mutes a little after the release; the dial comes after that.
    host.WaitFor(
        [](const FakeHost::Message& m) {
          nlohmann::json json = nlohmann::json::parse(m.text, nullptr, false);
          return IsEvent(m, "setState") && json.value("context", "") == "toggle-key" &&
                 json.value("payload", nlohmann::json::object()).value("state", -1) == 0;
        },
        kReplyTimeout, beforeRelease);

    PlayDial();
    PlayHardMute();
    PlayAppKey();

    Note("the settings page asks for the device list");
    size_t before = host.MessageCount();
    host.SendEvent(
        FakeHost::SendToPlugin(ActionUUIDs::kMute, "mute-key", {{"event", "getDeviceList"}}));
    host.WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector"); },
                 kReplyTimeout, before);
    if (!narrator.WaitUntilTold(0ms)) {
      Note("waiting for the scenario's events");
      if (!narrator.WaitUntilTold(kTimelineTimeout)) {
        Note("the scenario's events did not all come in time");
      }
    }
    WaitForQuiet();
  }

  void Press(const DemoKey& key) {
    Send("keyDown", key);
    Send("keyUp", key);
  }

  // A dial on the default microphone: turned down two detents and up one (5 %
  // each), pressed, and its touch strip tapped.
  void PlayDial() {
    const DemoKey dial = {
        "dial", ActionUUIDs::kDial, {{"deviceID", kDefaultInput}, {"feedbackSounds", true}}};
    Note("the host places a dial for the microphone's level");
    host.Keys().Place(dial.context, dial.action, dial.settings);
    SendDial("willAppear", dial);
    Note("the dial is turned down two detents, then up one");
    SendDial("dialRotate", dial, {{"ticks", -2}, {"pressed", false}});
    SendDial("dialRotate", dial, {{"ticks", 1}, {"pressed", false}});
    Note("the dial is pressed, then its touch strip tapped: each flips the mute");
    SendDial("dialDown", dial);
    SendDial("dialUp", dial);
    SendDial("touchTap", dial, {{"tapPos", {100, 50}}, {"hold", false}});
  }

  // A Mute and an Unmute key with "hardMute" on the dial's microphone: the
  // Mute key also takes the level to 0, which the dial's strip shows and the
  // plug-in keeps in its global settings; the Unmute key brings it back.
  void PlayHardMute() {
    const DemoKey keys[] = {
        {"hard-mute-key",
         ActionUUIDs::kMute,
         {{"deviceID", kDefaultInput}, {"feedbackSounds", true}, {"hardMute", true}}},
        {"hard-unmute-key",
         ActionUUIDs::kUnmute,
         {{"deviceID", kDefaultInput}, {"feedbackSounds", true}, {"hardMute", true}}},
    };
    Note("the host places a Mute and an Unmute key with hard mute (the level goes to 0 too)");
    for (const DemoKey& key : keys) {
      host.Keys().Place(key.context, key.action, key.settings);
      Send("willAppear", key);
    }
    Note("the hard Mute key is pressed: muted, and the level goes to 0 (the dial's indicator)");
    Press(keys[0]);
    Note("the hard Unmute key is pressed: live, and the level comes back");
    Press(keys[1]);
  }

  // An App microphone key for the call program "voicechat" on every
  // microphone: its press mutes that program alone, while the recorder and
  // the microphones stay live. The demo's scenario starts the program before
  // and restarts its stream afterwards: the new stream is muted at once.
  void PlayAppKey() {
    const DemoKey app = {
        "app-key", ActionUUIDs::kApp, {{"appName", "voicechat"}, {"feedbackSounds", true}}};
    Note("the host places an App microphone key for the program \"voicechat\" (every microphone)");
    host.Keys().Place(app.context, app.action, app.settings);
    Send("willAppear", app);
    Note(
        "the App microphone key is pressed: \"voicechat\" is muted, the other programs and the "
        "microphones stay live");
    Press(app);
    Note("the App microphone key's settings page asks for the programs that record");
    const size_t before = host.MessageCount();
    host.SendEvent(FakeHost::SendToPlugin(app.action, app.context, {{"event", "getAppList"}}));
    host.WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector"); },
                 kReplyTimeout, before);
  }

  void SendDial(const std::string& event, const DemoKey& dial,
                const nlohmann::json& members = nlohmann::json::object()) {
    auto placed = host.Keys().Find(dial.context);
    host.SendEvent(FakeHost::DialEvent(event, dial.action, dial.context, placed->settings, members,
                                       placed->device, placed->coordinates));
    std::this_thread::sleep_for(kBetweenSteps);
  }

  // Lets the last replies come in: until the plug-in has sent nothing for
  // kQuiet, at most kSettleTimeout.
  void WaitForQuiet() {
    const auto deadline = std::chrono::steady_clock::now() + kSettleTimeout;
    for (;;) {
      const size_t count = host.MessageCount();
      std::this_thread::sleep_for(kQuiet);
      if (host.MessageCount() == count || std::chrono::steady_clock::now() > deadline) {
        return;
      }
    }
  }

  void Send(const std::string& event, const DemoKey& key) {
    auto placed = host.Keys().Find(key.context);
    host.SendEvent(FakeHost::KeyEvent(event, key.action, key.context, placed->settings,
                                      placed->device, placed->coordinates));
    std::this_thread::sleep_for(kBetweenSteps);
  }

  FakeHost::Options HostOptions() {
    FakeHost::Options hostOptions;
    // Runs on the host's I/O thread; each printer keeps its lines whole.
    hostOptions.onLine = [this](const FakeHost::Line& line) {
      printer.Print(line);
      if (recorder) {
        recorder->Print(line);
      }
    };
    options.host.Configure(hostOptions);
    hostOptions.onRefusal = [this](const std::string& why) {
      Note(fmt::format("{} would refuse to decode this: {}", options.host.Name(), why));
    };
    return hostOptions;
  }

  void Note(const std::string& text) {
    printer.Note(text);
    if (recorder) {
      recorder->Note(text);
    }
  }

  void PrintHeader() {
    std::printf(
        "%s.\n"
        "The fake host starts %s,\n"
        "places a Mute, an Unmute and a push-to-talk Toggle key for the default microphone,\n"
        "presses Unmute, then Mute, then holds the Toggle key for a second\n"
        "(live while held, muted again after the release), places a dial for the microphone\n"
        "that is turned down and up, pressed and tapped, then a Mute and an Unmute key with\n"
        "hard mute (the level goes to 0 and comes back, on the dial's strip; the plug-in keeps\n"
        "the level in its global settings, \"setGlobalSettings\"), then an App microphone key\n"
        "for the program \"voicechat\" that is pressed (that program alone is muted) and asks\n"
        "for the programs that record, and asks for the device list.\n"
        "Lines with \"--\" mark the steps and the scenario's outside events (the demo's scenario\n"
        "unplugs the microphone: the keys show the unavailable face, \"setImage\"; plugged back\n"
        "in, their own face, \"setImage\" with an empty image, and the real state; then\n"
        "\"voicechat\" restarts its stream, which the App microphone key mutes at once).\n"
        "The keys' states in \"setState\":\n"
        "  Mute, Toggle and App microphone keys: 0 = muted, 1 = live; Unmute keys: 0 = live,\n"
        "  1 = muted.\n"
        "The dial's touch strip in \"setFeedback\": the level (\"value\", \"indicator\") or\n"
        "\"Muted\" (in the plug-in's language, --language).\n"
        "Each message as it happens, with the time since start:\n",
        Capitalised(DescribeAudio(options.audio)).c_str(), options.pluginExe.c_str());
    std::fflush(stdout);
  }

  static std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
      text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
  }

  void PrintFooter() {
    if (recorder) {
      std::fflush(record.get());
      std::printf("The whole conversation in full: %s\n", options.recordPath.c_str());
    }
    if (!options.full) {
      std::printf("(--full prints the device list and images in full here too)\n");
    }
    std::fflush(stdout);
  }

  DemoOptions options;
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  File record;
  std::unique_ptr<ConversationPrinter> recorder;  // the full text, into record
  ConversationPrinter printer;
  FakeHost host;
  std::unique_ptr<PluginProcess> plugin;
  // Last: its thread prints through the printers and is joined first.
  TimelineNarrator narrator;
};

}  // namespace

int RunDemo(const DemoOptions& options) { return Demo(options).Run(); }
