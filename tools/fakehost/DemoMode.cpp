#include "DemoMode.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "ActionKinds.h"
#include "PluginLaunch.h"
#include "tools/fakehost/ConversationPrinter.h"
#include "tools/fakehost/FakeHost.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kStartTimeout = 10s;
constexpr auto kReplyTimeout = 5s;
constexpr auto kExitTimeout = 10s;
constexpr auto kBetweenSteps = 150ms;  // lets each step's replies show up before the next
constexpr auto kToggleHold = 1s;       // a long press: push-to-talk flips back on release
constexpr auto kQuietAfterLast = 600ms;
// The scenario's timeline unplugs the microphone at 6 s and plugs it back at
// 7.5 s; the keys take their own faces back soon after.
constexpr auto kReplugTimeout = 15s;

const char* kDefaultInput = "com.velquist.calmline.deviceIds.defaultInput";

struct DemoKey {
  const char* context;
  std::string action;
  nlohmann::json settings;
};

bool IsEvent(const FakeHost::Message& message, const std::string& event) {
  if (message.binary) return false;
  nlohmann::json json = nlohmann::json::parse(message.text, nullptr, false);
  return json.is_object() && json.value("event", "") == event;
}

// Opened with fopen, closed with fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class Demo {
 public:
  explicit Demo(const DemoOptions& options)
      : options_(options),
        record_(options.recordPath.empty() ? nullptr : std::fopen(options.recordPath.c_str(), "w")),
        recorder_(record_ ? std::make_unique<ConversationPrinter>(start_, record_.get()) : nullptr),
        printer_(start_, stdout,
                 options.full ? ConversationPrinter::Detail::Full
                              : ConversationPrinter::Detail::Summary),
        host_(HostOptions()) {}

  int Run() {
    if (!options_.recordPath.empty() && !record_) {
      std::fprintf(stderr, "fakehost: cannot write %s\n", options_.recordPath.c_str());
      return 2;
    }
    PrintHeader();
    try {
      plugin_ = LaunchPlugin(options_.pluginExe, host_.Port(), options_.language);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "fakehost: cannot start the plug-in: %s\n", e.what());
      return 2;
    }
    bool registered =
        host_
            .WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "registerPlugin"); },
                     kStartTimeout)
            .has_value();
    if (registered) PlayKeys();

    Note("host closes the connection");
    host_.CloseConnection();
    std::optional<int> code = plugin_->WaitForExit(kExitTimeout);
    if (!registered) Note("the plug-in did not register");
    if (!code) {
      Note("the plug-in did not exit after the host closed the link; killed");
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
        {"mute-key", ActionUUIDs::Mute, {{"deviceID", kDefaultInput}, {"feedbackSounds", true}}},
        {"unmute-key",
         ActionUUIDs::Unmute,
         {{"deviceID", kDefaultInput}, {"feedbackSounds", true}}},
        {"toggle-key",
         ActionUUIDs::Toggle,
         {{"deviceID", kDefaultInput}, {"feedbackSounds", true}, {"ptt", true}}},
    };
    for (const DemoKey& key : keys) {
      host_.Keys().Place(key.context, key.action, key.settings);
      Send("willAppear", key);
    }
    for (const DemoKey& key : keys) {
      Send("keyDown", key);
      if (key.action == ActionUUIDs::Toggle) std::this_thread::sleep_for(kToggleHold);
      Send("keyUp", key);
    }

    PlayDial();

    size_t before = host_.MessageCount();
    host_.SendEvent(
        FakeHost::SendToPlugin(ActionUUIDs::Mute, "mute-key", {{"event", "getDeviceList"}}));
    host_.WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector"); },
                  kReplyTimeout, before);
    WaitForReplug(keys, std::size(keys));
    std::this_thread::sleep_for(kQuietAfterLast);
  }

  // A dial on the default microphone: turned down two detents and up one (5 %
  // each), pressed, and its touch strip tapped.
  void PlayDial() {
    const DemoKey dial = {
        "dial", ActionUUIDs::Dial, {{"deviceID", kDefaultInput}, {"feedbackSounds", true}}};
    host_.Keys().Place(dial.context, dial.action, dial.settings);
    SendDial("willAppear", dial);
    SendDial("dialRotate", dial, {{"ticks", -2}, {"pressed", false}});
    SendDial("dialRotate", dial, {{"ticks", 1}, {"pressed", false}});
    SendDial("dialDown", dial);
    SendDial("dialUp", dial);
    SendDial("touchTap", dial, {{"tapPos", {100, 50}}, {"hold", false}});
  }

  void SendDial(const std::string& event, const DemoKey& dial,
                const nlohmann::json& members = nlohmann::json::object()) {
    auto placed = host_.Keys().Find(dial.context);
    host_.SendEvent(FakeHost::DialEvent(event, dial.action, dial.context, placed->settings, members,
                                        placed->device, placed->coordinates));
    std::this_thread::sleep_for(kBetweenSteps);
  }

  // Under the demo's scenario the default microphone is unplugged and
  // plugged back: each key shows the unavailable face, then its own face and
  // state again. Waits for the last key's return, at most kReplugTimeout.
  void WaitForReplug(const DemoKey* keys, size_t count) {
    const char* scenario = std::getenv("HUSHKEY_AUDIO_SCENARIO");
    if (scenario == nullptr || std::string(scenario).find("demo-scenario") == std::string::npos)
      return;  // another scenario: no timeline to wait for
    for (size_t i = 0; i < count; ++i) {
      const std::string context = keys[i].context;
      const auto found = host_.WaitFor(
          [&context](const FakeHost::Message& m) {
            if (m.binary) return false;
            nlohmann::json json = nlohmann::json::parse(m.text, nullptr, false);
            return json.is_object() && json.value("event", "") == "setImage" &&
                   json.value("context", "") == context &&
                   json["payload"].value("image", "x").empty();
          },
          kReplugTimeout);
      if (!found) {
        Note("the unplugged microphone's keys did not come back");
        return;
      }
    }
  }

  void Send(const std::string& event, const DemoKey& key) {
    auto placed = host_.Keys().Find(key.context);
    host_.SendEvent(FakeHost::KeyEvent(event, key.action, key.context, placed->settings,
                                       placed->device, placed->coordinates));
    std::this_thread::sleep_for(kBetweenSteps);
  }

  FakeHost::Options HostOptions() {
    FakeHost::Options host;
    // Runs on the host's I/O thread; each printer keeps its lines whole.
    host.onLine = [this](const FakeHost::Line& line) {
      printer_.Print(line);
      if (recorder_) recorder_->Print(line);
    };
    return host;
  }

  void Note(const std::string& text) {
    printer_.Note(text);
    if (recorder_) recorder_->Note(text);
  }

  void PrintHeader() {
    std::printf(
        "The fake host starts %s on a simulated audio system, places a Mute, an Unmute\n"
        "and a push-to-talk Toggle key for the default microphone, presses each (the Toggle\n"
        "held for a second), places a dial for it that is turned down and up, pressed and\n"
        "tapped, and asks for the device list. Then the microphone is unplugged (the keys\n"
        "show the unavailable face, \"setImage\") and plugged back (their own face, \"setImage\"\n"
        "with an empty image, and the real state). The keys' states in \"setState\":\n"
        "  Mute and Toggle keys: 0 = muted, 1 = live; Unmute keys: 0 = live, 1 = muted.\n"
        "The dial's touch strip in \"setFeedback\": the level (\"value\", \"indicator\") or\n"
        "\"Muted\".\n"
        "Each message as it happens, with the time since start:\n",
        options_.pluginExe.c_str());
    std::fflush(stdout);
  }

  void PrintFooter() {
    if (recorder_) {
      std::fflush(record_.get());
      std::printf("The whole conversation in full: %s\n", options_.recordPath.c_str());
    }
    if (!options_.full) std::printf("(--full prints the device list in full here too)\n");
    std::fflush(stdout);
  }

  DemoOptions options_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  File record_;
  std::unique_ptr<ConversationPrinter> recorder_;  // the full text, into record_
  ConversationPrinter printer_;
  FakeHost host_;
  std::unique_ptr<PluginProcess> plugin_;
};

}  // namespace

int RunDemo(const DemoOptions& options) { return Demo(options).Run(); }
