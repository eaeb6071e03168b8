#include "InteractiveMode.h"

#include <fmt/format.h>

#include <iostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "ActionKinds.h"
#include "PluginLaunch.h"
#include "tools/fakehost/ConversationPrinter.h"
#include "tools/fakehost/FakeHost.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kExitTimeout = 10s;
constexpr auto kRegisterTimeout = 10s;

const char* kHelp =
    "commands:\n"
    "  appear <toggle|mute|unmute|dial|uuid> <context> [settings-json]\n"
    "  disappear <context> | down <context> | up <context>\n"
    "  rotate <context> <ticks> | dialdown <context> | dialup <context> | touch <context>\n"
    "  settings <context> <settings-json> | pi <context>\n"
    "  send <raw json> | binary <text> | wait <ms> | quit";

bool IsRegistration(const FakeHost::Message& message) {
  if (message.binary) return false;
  nlohmann::json json = nlohmann::json::parse(message.text, nullptr, false);
  return json.is_object() && json.value("event", "") == "registerPlugin";
}

std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

class Session {
 public:
  explicit Session(const InteractiveOptions& options)
      : options_(options), host_(HostOptions(options)) {}

  int Run() {
    if (!Start()) return 2;
    printer_.Note("ready; type 'help' for the commands");
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!Execute(line)) break;
    }
    return Quit();
  }

 private:
  FakeHost::Options HostOptions(const InteractiveOptions& options) {
    FakeHost::Options host;
    host.port = options.port;
    // Both run on the host's I/O thread; the printer serialises the output.
    host.onLine = [this](const FakeHost::Line& line) { printer_.Print(line); };
    host.onConnection = [this](FakeHost::Peer peer, bool open) {
      printer_.Note(fmt::format("{} {}",
                                peer == FakeHost::Peer::Plugin ? "plug-in" : "property inspector",
                                open ? "connected" : "disconnected"));
    };
    return host;
  }

  bool Start() {
    printer_.Note(fmt::format("fake host listening on ws://127.0.0.1:{}", host_.Port()));
    if (options_.pluginExe.empty()) {
      printer_.Note("start the plug-in with:");
      std::printf("%s\n", ShellCommandLine(HostCommandLine("build/plain/Sources/hushkey",
                                                           host_.Port(), kDemoPluginUuid,
                                                           DefaultInfoJson(options_.language)))
                              .c_str());
      std::fflush(stdout);
      printer_.Note("waiting for a plug-in to register");
      while (!host_.WaitFor(IsRegistration, 1s)) {
      }
      return true;
    }
    try {
      plugin_ = LaunchPlugin(options_.pluginExe, host_.Port(), options_.language);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "fakehost: cannot start the plug-in: %s\n", e.what());
      return false;
    }
    if (!host_.WaitFor(IsRegistration, kRegisterTimeout))
      printer_.Note("the plug-in has not registered (yet)");
    return true;
  }

  // Runs one command line; false for "quit".
  bool Execute(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command.empty() || command[0] == '#') return true;
    try {
      if (command == "quit") return false;
      if (command == "help") {
        std::printf("%s\n", kHelp);
        std::fflush(stdout);
      } else if (command == "appear") {
        std::string kind, context;
        in >> kind >> context;
        std::string settings = Rest(in);
        if (context.empty())
          throw std::invalid_argument("usage: appear <kind> <context> [settings-json]");
        host_.Keys().Place(
            context, ActionUuidFor(kind),
            settings.empty() ? nlohmann::json::object() : nlohmann::json::parse(settings));
        SendKeyEvent("willAppear", context);
      } else if (command == "disappear" || command == "down" || command == "up") {
        static const std::map<std::string, std::string> events = {
            {"disappear", "willDisappear"}, {"down", "keyDown"}, {"up", "keyUp"}};
        SendKeyEvent(events.at(command), Word(in));
      } else if (command == "rotate") {
        std::string context = Word(in);
        const int ticks = std::stoi(Word(in));
        SendKeyEvent("dialRotate", context, {{"ticks", ticks}, {"pressed", false}});
      } else if (command == "dialdown" || command == "dialup") {
        SendKeyEvent(command == "dialdown" ? "dialDown" : "dialUp", Word(in));
      } else if (command == "touch") {
        SendKeyEvent("touchTap", Word(in), {{"tapPos", {100, 50}}, {"hold", false}});
      } else if (command == "settings") {
        std::string context = Word(in);
        if (!host_.Keys().UpdateSettings(context, nlohmann::json::parse(Rest(in))))
          throw std::invalid_argument("unknown context " + context);
        SendKeyEvent("didReceiveSettings", context);
      } else if (command == "pi") {
        std::string context = Word(in);
        host_.SendEvent(
            FakeHost::SendToPlugin(KeyOf(context).action, context, {{"event", "getDeviceList"}}));
      } else if (command == "send") {
        host_.SendText(Rest(in));
      } else if (command == "binary") {
        host_.SendBinary(Rest(in));
      } else if (command == "wait") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(Word(in))));
      } else {
        throw std::invalid_argument("unknown command '" + command + "'; type 'help'");
      }
      if (!host_.Connected() && command != "help" && command != "wait")
        printer_.Note("no plug-in is connected");
    } catch (const std::exception& e) {
      printer_.Note(fmt::format("error: {}", e.what()));
    }
    return true;
  }

  std::string Word(std::istringstream& in) {
    std::string word;
    if (!(in >> word)) throw std::invalid_argument("missing argument; type 'help'");
    return word;
  }

  KeyRegistry::Key KeyOf(const std::string& context) {
    auto key = host_.Keys().Find(context);
    if (!key)
      throw std::invalid_argument("unknown context " + context + "; place it with 'appear' first");
    return *key;
  }

  // A dial's events, its appearance included, come as an encoder's.
  void SendKeyEvent(const std::string& event, const std::string& context,
                    const nlohmann::json& members = nlohmann::json::object()) {
    KeyRegistry::Key key = KeyOf(context);
    if (key.action == ActionUUIDs::Dial) {
      host_.SendEvent(FakeHost::DialEvent(event, key.action, context, key.settings, members,
                                          key.device, key.coordinates));
    } else {
      host_.SendEvent(FakeHost::KeyEvent(event, key.action, context, key.settings, key.device,
                                         key.coordinates));
    }
  }

  int Quit() {
    host_.CloseConnection();
    if (!plugin_) {
      host_.WaitForDisconnect(kExitTimeout);
      return 0;
    }
    std::optional<int> code = plugin_->WaitForExit(kExitTimeout);
    if (!code) {
      printer_.Note("the plug-in did not exit after the host closed the link; killed");
      return 3;
    }
    printer_.Note(fmt::format("plug-in exited with code {}", *code));
    return *code;
  }

  InteractiveOptions options_;
  // The printer comes before the host: the host's I/O thread prints through it
  // until the host is destroyed.
  ConversationPrinter printer_{std::chrono::steady_clock::now()};
  FakeHost host_;
  std::unique_ptr<PluginProcess> plugin_;
};

}  // namespace

int RunInteractive(const InteractiveOptions& options) { return Session(options).Run(); }
