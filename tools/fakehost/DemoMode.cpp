#include "DemoMode.h"

#include <fmt/format.h>

#include <cstdio>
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

class Demo {
 public:
  explicit Demo(const DemoOptions& options) : options_(options) {}

  int Run() {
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

    closedAt_ = std::chrono::steady_clock::now();
    host_.CloseConnection();
    std::optional<int> code = plugin_->WaitForExit(kExitTimeout);
    PrintConversation();
    printer_.NoteAt(closedAt_, "host closes the connection");
    if (!registered) printer_.Note("the plug-in did not register");
    if (!code) {
      printer_.Note("the plug-in did not exit after the host closed the link; killed");
      return 3;
    }
    printer_.Note(fmt::format("plug-in exited with code {}", *code));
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

    size_t before = host_.MessageCount();
    host_.SendEvent(
        FakeHost::SendToPlugin(ActionUUIDs::Mute, "mute-key", {{"event", "getDeviceList"}}));
    host_.WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector"); },
                  kReplyTimeout, before);
    std::this_thread::sleep_for(kQuietAfterLast);
  }

  void Send(const std::string& event, const DemoKey& key) {
    auto placed = host_.Keys().Find(key.context);
    host_.SendEvent(FakeHost::KeyEvent(event, key.action, key.context, placed->settings,
                                       placed->device, placed->coordinates));
    std::this_thread::sleep_for(kBetweenSteps);
  }

  void PrintConversation() {
    std::printf("Conversation between the fake host and %s:\n", options_.pluginExe.c_str());
    for (const FakeHost::Line& line : host_.Conversation()) printer_.Print(line);
  }

  DemoOptions options_;
  FakeHost host_;
  ConversationPrinter printer_{host_.StartTime()};
  std::unique_ptr<PluginProcess> plugin_;
  std::chrono::steady_clock::time_point closedAt_;
};

}  // namespace

int RunDemo(const DemoOptions& options) { return Demo(options).Run(); }
