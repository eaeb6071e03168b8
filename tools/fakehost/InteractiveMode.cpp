/*
 * Lets a person or a script play the host by typing commands, and prints the conversation with the
 * plug-in. A reader thread queues the lines of standard input, the host's I/O thread prints the
 * traffic, and the calling thread runs the Session. The session starts a plug-in or waits for one
 * to register, then turns each line into a host event, with the host's key registry supplying the
 * action, settings and coordinates. A context must therefore be placed with "appear" before other
 * commands can name it. Quitting or the end of the input ends the plug-in and gives the exit code.
 */
#include "InteractiveMode.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "ActionKinds.h"
#include "PluginLaunch.h"
#include "WholeNumber.h"
#include "tools/fakehost/ConversationPrinter.h"
#include "tools/fakehost/FakeHost.h"

using namespace std::chrono_literals;

namespace {

// Limits the wait for the plug-in's process to end and, separately, the wait for its connection to
// close.
constexpr auto kExitTimeout = 10s;
// Running out of this time is not an error: Launch says so and the session goes on.
constexpr auto kRegisterTimeout = 10s;

// What `help` prints: the commands, then the settings that "appear" and
// "settings" carry, as the plug-in reads them.
std::string HelpText() {
  // The kinds come from the same function as the list in the "unknown action kind" error, so the
  // two agree.
  return "commands:\n"
         "  appear <kind> <context> [settings-json]   kind: " +
         ActionKindsText() +
         "\n"
         "  disappear <context> | down <context> | up <context>\n"
         "  rotate <context> <ticks> | dialdown <context> | dialup <context> | touch <context>\n"
         "      (a dial's events: refused for a key)\n"
         "  settings <context> <settings-json> | pi <context> (asks for the device list)\n"
         "  send <raw json> | binary <text> | wait <ms>\n"
         "  reload (ends the plug-in as the host reloads it, starts it again and shows the\n"
         "      keys again; only for a plug-in that the tool started) | quit\n"
         "settings (members of settings-json; a missing one takes its default):\n"
         "  deviceID        an endpoint id, or com.velquist.calmline.deviceIds.defaultInput,\n"
         "                  .communicationsInput, .defaultOutput, .communicationsOutput or\n"
         "                  .allInputs (every microphone); default: the communications\n"
         "                  microphone when there is one, else the default microphone\n"
         "                  (app keys: missing or \"\" means every microphone)\n"
         "  deviceIDs       [\"id\", ...]: a chosen set of endpoints, used in place of deviceID\n"
         "  feedbackSounds  true or false (default true): a sound at each mute and unmute\n"
         "  feedbackVolume  0 to 100 (default 100): the sounds' volume\n"
         "  muteSound, unmuteSound  a WAV file's absolute path (default: the bundled sounds)\n"
         "  pressMode       toggle and app keys, one of the press modes below (default toggle;\n"
         "                  without it, \"ptt\": true means holdToTalk)\n"
         "  appName         app keys only: the recording program's executable, e.g.\n"
         "                  \"voicechat\" (\"voicechat.exe\" on Windows)\n"
         "  step            dials only: 1 to 25 percent of level per detent (default 5)\n"
         "  hardMute        keys only, true or false (default false): muting also takes the\n"
         "                  level to 0, unmuting gives it back while it is still 0\n"
         "  muteOnStart     keys only, true or false (default false): the target is muted\n"
         "                  when the key first appears and after \"systemDidWakeUp\"\n"
         "                  (send {\"event\":\"systemDidWakeUp\"})\n"
         "press modes:\n"
         "  toggle          a release mutes or unmutes\n"
         "  holdToTalk      the press toggles; releasing a long press toggles back\n"
         "  pushToTalk      live while held; muted again shortly after the release\n"
         "  pushToMute      muted while held; live again at the release";
}

// Passed to the host's WaitFor, which calls it with the host's mutex held, so it looks at nothing
// but the message. Binary frames and text that is not a JSON object do not count.
bool IsRegistration(const FakeHost::Message& message) {
  if (message.binary) {
    return false;
  }
  nlohmann::json json = nlohmann::json::parse(message.text, nullptr, false);
  return json.is_object() && json.value("event", "") == "registerPlugin";
}

// The lines of standard input, read on a thread of their own so that the
// session can wait for a plug-in and for a line at the same time. The thread
// may still wait for a line when the process ends, so the reader is never
// destroyed.
class LineReader {
 public:
  // The first call starts the reading thread. Run makes it after Start, so no input is consumed
  // when the plug-in cannot start.
  static LineReader& Instance() {
    static auto* reader = new LineReader();
    return *reader;
  }

  // The next line, or nothing once the input has ended or after `timeout`.
  std::optional<std::string> Next(std::chrono::milliseconds timeout) {
    // Lines that were queued before the input ended are still handed out. An empty result means
    // either a timeout or the end; Ended() tells them apart.
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, timeout, [this] { return !lines.empty() || ended; });
    if (lines.empty()) {
      return std::nullopt;
    }
    std::string line = std::move(lines.front());
    lines.pop_front();
    return line;
  }

  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex);
    // True once the queue is drained too, so the commands of a piped script run even though its
    // end was read long before.
    return ended && lines.empty();
  }

 private:
  LineReader() {
    std::thread([this] {
      // The lock is taken after getline returns, so the session can use the queue while this
      // thread waits for input.
      for (std::string line; std::getline(std::cin, line);) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
        arrived.notify_all();
      }
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      arrived.notify_all();
    }).detach();
  }

  std::mutex mutex;  // guards lines and ended
  std::condition_variable arrived;
  std::deque<std::string> lines;
  bool ended = false;
};

// Looks at the first word alone, as Execute does, so "  quit now" also counts.
bool IsQuit(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  return command == "quit";
}

// Takes what is left of the line after the words already read, inner spaces included, so JSON
// needs no quoting: after "settings k1" it gives {"step": 10} whole. The result is empty when
// nothing is left.
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

// One run of the tool: the host, the printer for its traffic and, when the tool started it, the
// plug-in's process.
class Session {
 public:
  // The host listens as soon as it is constructed, so its port is known before Start prints it or
  // hands it to the plug-in.
  explicit Session(const InteractiveOptions& options)
      : options(options),
        printer(std::chrono::steady_clock::now(), stdout,
                options.full ? ConversationPrinter::Detail::Full
                             : ConversationPrinter::Detail::ShortImages),
        host(HostOptions(options)) {}

  // Returns 2 when the plug-in cannot be started, otherwise what Quit returns.
  int Run() {
    if (!Start()) {
      return 2;
    }
    LineReader& input = LineReader::Instance();
    // Lines typed while no plug-in has registered yet wait for it, but
    // "quit" ends the wait.
    std::deque<std::string> held;
    if (options.pluginExe.empty()) {
      printer.Note("waiting for a plug-in to register ('quit' stops waiting)");
      // The 0 ms wait just tests the messages received so far, and the pause of the loop is the
      // 100 ms wait for a line. A registration is thus noticed about 100 ms later at most when
      // nothing is typed.
      while (!host.WaitFor(IsRegistration, 0ms)) {
        if (auto line = input.Next(100ms)) {
          if (IsQuit(*line)) {
            return Quit();
          }
          held.push_back(std::move(*line));
        } else if (input.Ended()) {
          // Once the input has ended Next returns at once, so without this exit the loop would
          // spin until a plug-in came.
          return Quit();
        }
      }
    }
    printer.Note("ready; type 'help' for the commands");
    // The held lines run in the order they were typed, ahead of those still in the reader's queue.
    for (; !held.empty(); held.pop_front()) {
      if (!Execute(held.front())) {
        return Quit();
      }
    }
    while (!input.Ended()) {
      // The hour is no limit on the session: a wait that runs out gives no line and the loop
      // starts over.
      if (auto line = input.Next(1h)) {
        if (!Execute(*line)) {
          break;
        }
      }
    }
    return Quit();
  }

 private:
  // Runs while the host member is still being constructed. The callbacks capture `this` and use
  // `options` and `printer`, which are declared earlier and so already exist.
  FakeHost::Options HostOptions(const InteractiveOptions& chosen) {
    FakeHost::Options hostOptions;
    hostOptions.port = chosen.port;
    // Both run on the host's I/O thread; the printer serialises the output.
    hostOptions.onLine = [this](const FakeHost::Line& line) { printer.Print(line); };
    chosen.host.Configure(hostOptions);
    hostOptions.onRefusal = [this](const std::string& why) {
      printer.Note(
          fmt::format("{} would refuse to decode this: {}", this->options.host.Name(), why));
    };
    hostOptions.onConnection = [this](FakeHost::Peer peer, bool open) {
      printer.Note(fmt::format("{} {}",
                               peer == FakeHost::Peer::Plugin ? "plug-in" : "property inspector",
                               open ? "connected" : "disconnected"));
    };
    return hostOptions;
  }

  bool Start() {
    // First, so that a developer sees at once which devices the plug-in shows.
    printer.Note(DescribeAudio(options.audio));
    printer.Note(fmt::format("fake host listening on ws://127.0.0.1:{}", host.Port()));
    if (options.pluginExe.empty()) {
      printer.Note("start the plug-in with:");
      const std::string scenario = options.audio.scenario;
      // Printed without the printer's decoration, so that the line can be pasted into a shell. The
      // scenario goes through ShellCommandLine like the arguments do.
      std::printf("HUSHKEY_AUDIO_SCENARIO=%s %s\n",
                  scenario.empty() ? "" : ShellCommandLine({scenario}).c_str(),
                  ShellCommandLine(HostCommandLineOf(options.host, "build/plain/Sources/hushkey",
                                                     host.Port(), options.language))
                      .c_str());
      std::fflush(stdout);
      return true;
    }
    return Launch();
  }

  // Starts the plug-in and waits for its registration; false when it cannot start.
  bool Launch() {
    // Counted before the process starts, so that on a reload the registration of the previous run
    // is not taken for the new one. If 12 messages were recorded before, the search begins at
    // index 12.
    const std::size_t from = host.MessageCount();
    try {
      plugin = LaunchPlugin(options.pluginExe, host.Port(), options.language, options.audio,
                            options.host);
    } catch (const std::system_error& e) {
      // The false returned here makes Run give up with 2, while Reload turns it into an error that
      // the session survives.
      std::fprintf(stderr, "fakehost: cannot start the plug-in: %s\n", e.what());
      return false;
    }
    // A slow plug-in is not a failure: it may still register later, and commands are accepted
    // meanwhile.
    if (!host.WaitFor(IsRegistration, kRegisterTimeout, from)) {
      printer.Note("the plug-in has not registered (yet)");
    }
    return true;
  }

  // Ends the plug-in as the host does when it reloads it, starts it again and
  // shows it every key again.
  void Reload() {
    // Without a process of its own the tool could end the connection but not start the plug-in
    // again.
    if (!plugin) {
      throw std::invalid_argument("reload: the plug-in was not started by the tool (--plugin)");
    }
    printer.Note(options.host.ReloadSignal() != 0
                     ? "host ends the plug-in with SIGKILL, as it reloads it"
                     : "host closes the connection, as it reloads the plug-in");
    // The `true` asks for the host's way of ending a plug-in on reload; Quit passes false. An
    // empty result means that the process had to be killed.
    const std::optional<int> code = EndPlugin(host, *plugin, options.host, true, kExitTimeout);
    printer.Note(code ? fmt::format("plug-in exited with code {}", *code)
                      : std::string("the plug-in did not exit; killed"));
    // The old connection must be gone before the new one opens. While it still holds the plug-in's
    // place, a new connection would count as an inspector.
    host.WaitForDisconnect(kExitTimeout);
    // Cleared before the launch, so that after a failed one Quit does not try to end a process
    // that is already gone.
    plugin.reset();
    if (!Launch()) {
      throw std::runtime_error("reload: the plug-in did not start again");
    }
    // The registry lives in the host and outlasts the plug-in, so the keys come back with their
    // present settings.
    for (const std::string& context : host.Keys().Contexts()) {
      SendKeyEvent("willAppear", context);
    }
  }

  // Runs one command line; false for "quit".
  bool Execute(const std::string& line) {
    // A faulty command prints an error and the session goes on, so the result is true for it as
    // well.
    std::istringstream in(line);
    std::string command;
    in >> command;
    // Blank lines and lines that start with '#' are skipped, so a script can be spaced and
    // annotated.
    if (command.empty() || command[0] == '#') {
      return true;
    }
    try {
      if (command == "quit") {
        return false;
      }
      if (command == "help") {
        std::printf("%s\n", HelpText().c_str());
        std::fflush(stdout);
      } else if (command == "appear") {
        std::string kind, context;
        in >> kind >> context;
        std::string settings = Rest(in);
        // The context is read last, so this one test catches a missing kind as well.
        if (context.empty()) {
          throw std::invalid_argument("usage: appear <kind> <context> [settings-json]");
        }
        const std::optional<std::string> action = ActionUuidFor(kind);
        if (!action) {
          throw std::invalid_argument(
              fmt::format("unknown action kind '{}'; the kinds: {}", kind, ActionKindsText()));
        }
        // Placed before the event is sent, because SendKeyEvent looks the key up. JSON that does
        // not parse throws before Place is called, so no key is left behind.
        host.Keys().Place(
            context, *action,
            settings.empty() ? nlohmann::json::object() : nlohmann::json::parse(settings));
        SendKeyEvent("willAppear", context);
      } else if (command == "disappear" || command == "down" || command == "up") {
        static const std::map<std::string, std::string> events = {
            {"disappear", "willDisappear"}, {"down", "keyDown"}, {"up", "keyUp"}};
        // at() finds its entry here, since the branch admits exactly the three words in the map.
        SendKeyEvent(events.at(command), Word(in));
      } else if (command == "rotate") {
        // Context and ticks are read in separate statements because C++ does not fix the order in
        // which function arguments are evaluated. "rotate d1 -3" sends "ticks": -3 for d1.
        std::string context = DialContext(command, Word(in));
        const std::string ticks = Word(in);
        SendKeyEvent("dialRotate", context,
                     {{"ticks", WholeNumber(ticks, "ticks", -1000, 1000)}, {"pressed", false}});
      } else if (command == "dialdown" || command == "dialup") {
        SendKeyEvent(command == "dialdown" ? "dialDown" : "dialUp", DialContext(command, Word(in)));
      } else if (command == "touch") {
        // The touch is a short tap at a fixed position.
        SendKeyEvent("touchTap", DialContext(command, Word(in)),
                     {{"tapPos", {100, 50}}, {"hold", false}});
      } else if (command == "settings") {
        std::string context = Word(in);
        // A parse error throws before the registry is touched, so the key keeps its old settings.
        if (!host.Keys().UpdateSettings(context, nlohmann::json::parse(Rest(in)))) {
          throw std::invalid_argument("unknown context " + context);
        }
        SendKeyEvent("didReceiveSettings", context);
      } else if (command == "pi") {
        std::string context = Word(in);
        // Goes straight to the plug-in as if the key's inspector page had asked; no page needs to
        // be connected.
        host.SendEvent(
            FakeHost::SendToPlugin(KeyOf(context).action, context, {{"event", "getDeviceList"}}));
      } else if (command == "send") {
        // The text is not checked, so malformed JSON can be sent on purpose to see how the plug-in
        // takes it.
        host.SendText(Rest(in));
      } else if (command == "binary") {
        host.SendBinary(Rest(in));
      } else if (command == "reload") {
        Reload();
      } else if (command == "wait") {
        // Holds up this thread alone: traffic is still received and printed, and lines typed
        // meanwhile wait in the queue. The upper bound of 600000 ms is ten minutes.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(WholeNumber(Word(in), "milliseconds", 0, 600000)));
      } else {
        throw std::invalid_argument("unknown command '" + command + "'; type 'help'");
      }
      // A send without a plug-in is dropped silently, so the user is told here. "help" and "wait"
      // need no plug-in.
      if (!host.Connected() && command != "help" && command != "wait") {
        printer.Note("no plug-in is connected");
      }
    } catch (const std::exception& e) {
      // Also receives the JSON parser's exceptions and those of Reload, whose types derive from
      // std::exception.
      printer.Note(fmt::format("error: {}", e.what()));
    }
    return true;
  }

  // Throws instead of returning an empty word, so a command that lacks an argument sends nothing.
  std::string Word(std::istringstream& in) {
    std::string word;
    if (!(in >> word)) {
      throw std::invalid_argument("missing argument; type 'help'");
    }
    return word;
  }

  // The context of a dial, for a dial's event; a key has no dial to turn.
  std::string DialContext(const std::string& command, const std::string& context) {
    // Gives back the context it was passed, so the check can stand inside the call that sends the
    // event. An unknown context fails earlier, in KeyOf.
    const KeyRegistry::Key key = KeyOf(context);
    if (key.action != ActionUUIDs::kDial) {
      throw std::invalid_argument(fmt::format(
          "'{}' is a dial's event and {} is a key ({}); place a dial with 'appear dial'", command,
          context, key.action));
    }
    return context;
  }

  // Returns a copy, so the caller works on the key as it was at the time of the lookup.
  KeyRegistry::Key KeyOf(const std::string& context) {
    auto key = host.Keys().Find(context);
    if (!key) {
      throw std::invalid_argument("unknown context " + context + "; place it with 'appear' first");
    }
    return *key;
  }

  // A dial's events, its appearance included, come as an encoder's.
  void SendKeyEvent(const std::string& event, const std::string& context,
                    const nlohmann::json& members = nlohmann::json::object()) {
    // The settings and coordinates are the registry's present ones, so an event carries what was
    // last stored. `members` reaches the plug-in for dials alone; the commands that pass it check
    // for a dial first.
    KeyRegistry::Key key = KeyOf(context);
    if (key.action == ActionUUIDs::kDial) {
      host.SendEvent(FakeHost::DialEvent(event, key.action, context, key.settings, members,
                                         key.device, key.coordinates));
    } else {
      host.SendEvent(FakeHost::KeyEvent(event, key.action, context, key.settings, key.device,
                                        key.coordinates));
    }
  }

  // For a plug-in started by hand the host closes the link and returns 0, as it has no process
  // whose exit code it could read. For its own plug-in the result is that process's exit code.
  int Quit() {
    if (!plugin) {
      host.CloseConnection();
      host.WaitForDisconnect(kExitTimeout);
      return 0;
    }
    if (options.host.QuitSignal() != 0) {
      printer.Note("host ends the plug-in with SIGTERM, as it quits");
    }
    std::optional<int> code = EndPlugin(host, *plugin, options.host, false, kExitTimeout);
    if (!code) {
      printer.Note("the plug-in did not exit when the host ended it; killed");
      // 3 marks a plug-in that outlasted the timeout and had to be killed.
      return 3;
    }
    printer.Note(fmt::format("plug-in exited with code {}", *code));
    return *code;
  }

  // A copy, declared first because the host's callbacks read it.
  InteractiveOptions options;
  // The printer comes before the host: the host's I/O thread prints through it
  // until the host is destroyed.
  ConversationPrinter printer;
  FakeHost host;
  // Empty when the user starts the plug-in, and after a reload that failed. Declared last, so it
  // is destroyed before the host it talks to.
  std::unique_ptr<PluginProcess> plugin;
};

}  // namespace

// The temporary Session lives until Run has returned its code; the host then closes its remaining
// connections and joins its I/O thread.
int RunInteractive(const InteractiveOptions& options) { return Session(options).Run(); }
