/*
 * Runs a private PulseAudio or PipeWire session as child processes and talks to it by running
 * pactl through the shell. Start() writes the configuration, spawns the programs in dependency
 * order, polls until the server answers and, for PipeWire, then makes the devices that PulseAudio
 * gets from its start-up script. The process list is the shared state: its last entry must be the
 * one that serves the protocol, since Pid(), Pause() and Resume() act on it, and shutdown walks it
 * backwards. A step that gives up records its reason through Fail(), and Start() then stops
 * whatever is still running.
 */
#include "tools/pulsedaemon/PulseDaemon.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Single quotes keep the shell from interpreting anything up to the closing quote, so each ' in
// the text ends the quoting, adds an escaped quote and starts anew: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Output of a shell command line; nullopt when it did not exit with 0.
std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    text.append(buffer.data(), n);
  }
  // pclose gives the wait status, or -1 on an error, so an end by a signal counts as a failure
  // too, and the text read so far is dropped.
  if (::pclose(pipe) != 0) {
    return std::nullopt;
  }
  return text;
}

// Three answers: muted, not muted, or unknown when the command failed or printed neither phrase.
// The phrases are English, which is why Pactl() sets LC_ALL=C.
std::optional<bool> MuteFlag(const std::optional<std::string>& output) {
  if (!output) {
    return std::nullopt;
  }
  if (output->find("Mute: yes") != std::string::npos) {
    return true;
  }
  if (output->find("Mute: no") != std::string::npos) {
    return false;
  }
  return std::nullopt;
}

std::string Trimmed(std::string text) {
  // For a text of only blanks the search returns npos, and npos + 1 wraps to 0, so everything is
  // erased.
  text.erase(text.find_last_not_of(" \n") + 1);
  return text;
}

std::string Seconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// wireplumber's configuration for a test's session: the distribution's, less
// every device monitor. Bluetooth's would start logind's seat monitoring,
// which fails where no login manager runs (a container, a chroot), and the
// machine's sound cards and cameras have no place in a test's server. The
// files sort after the distribution's settings and before its enable-all.
constexpr const char* kNoDeviceMonitors = R"(-- A test's own session: null devices only.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
)";
constexpr const char* kNoBluetooth =
    R"(-- A test's own session: no Bluetooth, and so no logind seat monitoring.
bluez_monitor.enabled = false
)";
// The same for WirePlumber 0.5 and later, which reads SPA-JSON fragments
// from wireplumber.conf.d/ and ignores the Lua files above: without it, its
// main profile loads every device monitor and tries logind's.
constexpr const char* kNoHardwareProfile = R"(# A test's own session: null devices only.
wireplumber.profiles = {
  main = {
    hardware.audio = disabled
    hardware.bluetooth = disabled
    hardware.video-capture = disabled
  }
}
)";

}  // namespace

const char* const PulseDaemon::kAlwaysRuns = "node.always-process=true";

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return {};
}

bool PulseDaemon::Available(PulseServerKind kind) {
  if (FindProgram("pactl").empty()) {
    return false;
  }
  if (kind == PulseServerKind::PulseAudio) {
    return !FindProgram("pulseaudio").empty();
  }
  for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"}) {
    if (FindProgram(program).empty()) {
      return false;
    }
  }
  return true;
}

// The folder is made absolute so that paths handed to the children stay valid whatever the working
// directory is. In the body, setup is the parameter, already moved from, not the member.
PulseDaemon::PulseDaemon(PulseServerKind kind, fs::path requestedFolder, PulseSetup setup)
    : kind(kind), folder(fs::absolute(requestedFolder)), setup(std::move(setup)) {
  // The process id and this counter keep servers apart, both between test processes and within
  // one: hushkey-pulse-4242-0, then hushkey-pulse-4242-1. It is atomic, so daemons may be
  // constructed from several threads.
  static std::atomic<int> daemons{0};
  socketFolder = fs::temp_directory_path() /
                 ("hushkey-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(daemons++));
  fs::remove_all(folder);
  fs::remove_all(socketFolder);
  fs::create_directories(folder / "runtime");
  fs::create_directories(folder / "state");
  fs::create_directories(socketFolder);
  ::chmod(socketFolder.c_str(), 0700);  // PipeWire wants a private runtime folder
}

PulseDaemon::~PulseDaemon() {
  Stop();
  // With an error_code, a file system error does not throw, which would end the program in a
  // destructor. The scratch folder with the logs stays.
  std::error_code ignored;
  fs::remove_all(socketFolder, ignored);
}

std::string PulseDaemon::Server() const {
  // pipewire-pulse puts its socket at $XDG_RUNTIME_DIR/pulse/native.
  const fs::path socket = kind == PulseServerKind::PipeWire ? socketFolder / "pulse" / "native"
                                                            : socketFolder / "native";
  return "unix:" + socket.string();
}

// The -1 must not reach kill(), where it means every process that may be signalled; Pause() and
// Resume() check for an empty list first.
pid_t PulseDaemon::Pid() const { return processes.empty() ? -1 : processes.back().child->Pid(); }

void PulseDaemon::Fail(const std::string& why) {
  if (failure.empty()) {
    failure = why;  // the first cause, not its consequences
  }
}

// Keeps a sliding window over the log: the 13th line pushes out the first. A log that cannot be
// opened gives no lines and reads like an empty one.
std::string PulseDaemon::LastLines(const std::string& program) const {
  constexpr size_t kLines = 12;
  const fs::path log = folder / (program + ".log");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (lines.size() > kLines) {
      lines.erase(lines.begin());
    }
  }
  if (lines.empty()) {
    return "; it printed nothing (" + log.string() + ")";
  }
  std::string text = "; its last lines (" + log.string() + "):";
  for (const std::string& line : lines) {
    text += "\n    " + line;
  }
  return text;
}

// A missing program throws, which Start() turns into the failure text. Appending here fixes the
// order that Pid() and Stop() rely on, so the process that serves the protocol has to be spawned
// last.
void PulseDaemon::Spawn(const std::string& program, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argv{FindProgram(program)};
  if (argv[0].empty()) {
    throw std::runtime_error(program + " is not installed");
  }
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  processes.push_back({program, std::make_unique<ChildProcess>(
                                    argv, environment, (folder / (program + ".log")).string())});
}

// The timeout covers only the wait for pactl's first answer. StartPipeWire() has its own limit of
// 10 s for its sockets before that, and MakePipeWireDevices() one of 20 s for the defaults after
// it, so a call can last longer than the timeout.
bool PulseDaemon::Start(std::chrono::milliseconds timeout) {
  Stop();
  failure.clear();
  bool started = false;
  try {
    started = kind == PulseServerKind::PipeWire ? StartPipeWire() : StartPulseAudio();
  } catch (const std::exception& e) {
    Fail(std::string("cannot start the server: ") + e.what());
  }
  if (started && WaitUntilAnswering(Clock::now() + timeout) &&
      (kind == PulseServerKind::PulseAudio || MakePipeWireDevices())) {
    return true;
  }
  Stop();
  return false;
}

bool PulseDaemon::WaitUntilAnswering(Clock::time_point deadline) {
  const auto started = Clock::now();
  while (Clock::now() < deadline) {
    if (Pactl({"info"})) {
      return true;
    }
    for (const Process& process : processes) {
      // A zero wait only asks whether the process has ended. Without this check, a daemon that
      // died at once would cost the whole timeout and its exit code would go unreported.
      if (auto code = process.child->WaitForExit(0ms)) {  // one gave up
        Fail(process.program + " exited with code " + std::to_string(*code) +
             LastLines(process.program));
        return false;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  const std::string& server = processes.back().program;
  Fail("`pactl info` found no server at " + Server() + " within " +
       Seconds(Clock::now() - started) + "; " + server + " still runs" + LastLines(server));
  return false;
}

void PulseDaemon::WriteSessionManagerConfig() const {
  const fs::path config = folder / "config" / "wireplumber";
  fs::create_directories(config / "main.lua.d");
  fs::create_directories(config / "bluetooth.lua.d");
  std::ofstream(config / "main.lua.d" / "80-hushkey-test-session.lua") << kNoDeviceMonitors;
  std::ofstream(config / "bluetooth.lua.d" / "80-hushkey-test-session.lua") << kNoBluetooth;
  fs::create_directories(config / "wireplumber.conf.d");
  std::ofstream(config / "wireplumber.conf.d" / "80-hushkey-test-session.conf")
      << kNoHardwareProfile;
}

// Devices come before the defaults, which refer to them by name. The sink {"spk", "Speakers"}
// becomes: load-module module-null-sink sink_name=spk
// sink_properties="device.description='Speakers'". Names and descriptions are written unescaped,
// so they must hold no quotes, and names no spaces.
void PulseDaemon::WriteScript() const {
  std::ofstream pa(folder / "daemon.pa");
  pa << "load-module module-native-protocol-unix socket=" << (socketFolder / "native").string()
     << " auth-anonymous=1\n";
  for (const PulseDevice& sink : setup.sinks) {
    pa << "load-module module-null-sink sink_name=" << sink.name
       << " sink_properties=\"device.description='" << sink.description << "'\"\n";
    if (sink.muted) {
      pa << "set-sink-mute " << sink.name << " 1\n";
    }
  }
  for (const PulseDevice& source : setup.sources) {
    pa << "load-module module-null-source source_name=" << source.name << " description=\""
       << source.description << "\"\n";
    if (source.muted) {
      pa << "set-source-mute " << source.name << " 1\n";
    }
  }
  if (!setup.defaultSink.empty()) {
    pa << "set-default-sink " << setup.defaultSink << "\n";
  }
  if (!setup.defaultSource.empty()) {
    pa << "set-default-source " << setup.defaultSource << "\n";
  }
}

bool PulseDaemon::StartPulseAudio() {
  WriteScript();
  // -n with -F runs only this script instead of the system's. Without --daemonize=no the server
  // could fork away from the child whose process id is used for signals, and with an idle limit it
  // could exit between two clients.
  Spawn("pulseaudio",
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit",
         "--use-pid-file=no", "--log-target=stderr", "-F", (folder / "daemon.pa").string()},
        {{"PULSE_RUNTIME_PATH", (folder / "runtime").string()},
         {"PULSE_STATE_PATH", (folder / "state").string()},
         {"HOME", folder.string()},
         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  return true;
}

bool PulseDaemon::StartPipeWire() {
  const std::string bus = "unix:path=" + (socketFolder / "bus").string();
  const std::map<std::string, std::string> environment = {
      {"XDG_RUNTIME_DIR", socketFolder.string()},
      {"HOME", folder.string()},
      {"XDG_CONFIG_HOME", (folder / "config").string()},
      {"XDG_STATE_HOME", (folder / "state").string()},
      {"DBUS_SESSION_BUS_ADDRESS", bus},
      {"PIPEWIRE_LOG_SYSTEMD", "false"}};
  WriteSessionManagerConfig();
  // A killed session leaves its sockets behind; a new one must not take them
  // for its own before they are made anew.
  for (const auto& entry : fs::directory_iterator(socketFolder)) {
    fs::remove_all(entry.path());
  }

  // One deadline serves both sockets: time that dbus-daemon uses is no longer there for pipewire.
  const auto deadline = Clock::now() + 10s;
  // Waits for the socket that `program` (the last started) makes.
  auto socketOf = [&](const std::string& program, const fs::path& socket) {
    while (!fs::exists(socket)) {
      if (auto code = processes.back().child->WaitForExit(0ms)) {
        Fail(program + " exited with code " + std::to_string(*code) + LastLines(program));
        return false;
      }
      if (Clock::now() >= deadline) {
        Fail(program + " made no " + socket.string() + " within 10 s" + LastLines(program));
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  };
  // --nofork keeps the bus in the child process that Stop() signals. Its socket must exist before
  // the next program starts, because the others are given its address.
  Spawn("dbus-daemon", {"--session", "--address=" + bus, "--nofork", "--nopidfile"}, environment);
  if (!socketOf("dbus-daemon", socketFolder / "bus")) {
    return false;
  }
  Spawn("pipewire", {}, environment);
  if (!socketOf("pipewire", socketFolder / "pipewire-0")) {
    return false;
  }
  // Both are clients of pipewire, hence the wait for its socket above. pipewire-pulse goes last so
  // that Pid() finds it; WaitUntilAnswering() does the waiting for these two.
  Spawn("wireplumber", {}, environment);
  Spawn("pipewire-pulse", {}, environment);
  return true;
}

// pipewire-pulse has no start-up script: the null devices are made as a user
// would make them, and the session manager then applies the defaults. They
// always run: PipeWire 1.x keeps a mute or volume set on a suspended null
// device (nothing records from it) until it next runs, and reports the old
// value until then, where a sound card's device takes it at once.
bool PulseDaemon::MakeDevice(const PulseDevice& device, bool source) const {
  std::vector<std::string> arguments{"load-module"};
  // Reached for PulseAudio through AddSource() alone, as its initial devices come from the script.
  // PipeWire's sources are made with the null sink module too, given a source's media class, so
  // there the source's name goes into sink_name.
  if (kind == PulseServerKind::PulseAudio && source) {
    arguments.push_back("module-null-source");
    arguments.push_back("source_name=" + device.name);
    arguments.push_back("description=" + device.description);
  } else {
    arguments.push_back("module-null-sink");
    if (source) {
      arguments.push_back("media.class=Audio/Source/Virtual");
    }
    arguments.push_back(kAlwaysRuns);
    arguments.push_back("sink_name=" + device.name);
    arguments.push_back("sink_properties=\"device.description='" + device.description + "'\"");
  }
  return Pactl(arguments) &&
         (!device.muted || Pactl({source ? "set-source-mute" : "set-sink-mute", device.name, "1"}));
}

bool PulseDaemon::AddSource(const PulseDevice& source) const { return MakeDevice(source, true); }

bool PulseDaemon::MakePipeWireDevices() {
  auto make = [&](const PulseDevice& device, bool source) {
    if (MakeDevice(device, source)) {
      return true;
    }
    Fail("pactl could not make the null " + std::string(source ? "source " : "sink ") +
         device.name + LastLines("pipewire-pulse"));
    return false;
  };
  for (const PulseDevice& sink : setup.sinks) {
    if (!make(sink, false)) {
      return false;
    }
  }
  for (const PulseDevice& source : setup.sources) {
    if (!make(source, true)) {
      return false;
    }
  }
  // Ready when the session manager has taken the defaults.
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    bool settled = true;
    if (!setup.defaultSink.empty()) {
      // Set and read back in each round, since the session manager may not apply a default at
      // once. A failed query gives an empty text, which cannot equal the non-empty name, so the
      // round counts as unsettled.
      Pactl({"set-default-sink", setup.defaultSink});
      settled = Trimmed(Pactl({"get-default-sink"}).value_or("")) == setup.defaultSink;
    }
    // The source waits until the sink has settled in the same round. With no defaults asked for,
    // the first round returns true.
    if (settled && !setup.defaultSource.empty()) {
      Pactl({"set-default-source", setup.defaultSource});
      settled = Trimmed(Pactl({"get-default-source"}).value_or("")) == setup.defaultSource;
    }
    if (settled) {
      return true;
    }
    for (const Process& process : processes) {
      if (auto code = process.child->WaitForExit(0ms)) {
        Fail(process.program + " exited with code " + std::to_string(*code) +
             LastLines(process.program));
        return false;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  Fail("the session manager did not take the defaults (sink \"" + setup.defaultSink +
       "\", source \"" + setup.defaultSource + "\") within 20 s" + LastLines("wireplumber"));
  return false;
}

void PulseDaemon::Stop() {
  // The protocol server first, the bus last.
  for (auto process = processes.rbegin(); process != processes.rend(); ++process) {
    ChildProcess& child = *process->child;
    ::kill(child.Pid(), SIGCONT);  // a paused process cannot act on SIGTERM
    ::kill(child.Pid(), SIGTERM);
    // The 10 s apply to each process, so stopping a PipeWire session of four can take up to 40 s
    // before the last SIGKILL.
    if (!child.WaitForExit(10s)) {
      child.Kill();
    }
  }
  processes.clear();
}

void PulseDaemon::Kill() {
  for (auto process = processes.rbegin(); process != processes.rend(); ++process) {
    process->child->Kill();
    process->child->WaitForExit(10s);
  }
  processes.clear();
}

namespace {

// Whether every thread of `pid` is stopped ("T" in /proc/<pid>/task/*/stat).
// A thread that has not been scheduled since the signal still runs until it
// is, and a server thread that answers after Pause() returned is no hang.
bool AllThreadsStopped(pid_t pid) {
  std::error_code error;
  fs::directory_iterator tasks(fs::path("/proc") / std::to_string(pid) / "task", error);
  if (error) {
    return false;
  }
  for (const auto& task : tasks) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      return false;
    }
    // The state follows the command name, which is in parentheses and may hold any character.
    const auto end = line.rfind(')');
    // For "4242 (a) b) T 1" the last parenthesis is the one before " T", and the state is two
    // characters further on.
    if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'T') {
      return false;
    }
  }
  return true;
}

}  // namespace

void PulseDaemon::Pause() {
  if (processes.empty()) {
    return;
  }
  ::kill(Pid(), SIGSTOP);
  const auto deadline = Clock::now() + 10s;
  // The 10 s limit keeps a process that has died from holding this loop for ever, as its threads
  // would not read as stopped.
  while (!AllThreadsStopped(Pid()) && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

void PulseDaemon::Resume() {
  if (!processes.empty()) {
    ::kill(Pid(), SIGCONT);
  }
}

// HOME points to the scratch folder so that the user's own PulseAudio client settings play no
// part. Arguments are quoted one by one, so spaces and quotes in a device description reach pactl
// unchanged. The error output is discarded; failure messages quote the server's log instead.
std::optional<std::string> PulseDaemon::Pactl(const std::vector<std::string>& arguments) const {
  std::string command = "PULSE_SERVER=" + ShellQuoted(Server()) +
                        " HOME=" + ShellQuoted(folder.string()) +
                        " DBUS_SESSION_BUS_ADDRESS=disabled: LC_ALL=C pactl";
  for (const std::string& argument : arguments) {
    command += " " + ShellQuoted(argument);
  }
  return CommandOutput(command + " 2>/dev/null");
}

std::optional<bool> PulseDaemon::SourceMuted(const std::string& name) const {
  return MuteFlag(Pactl({"get-source-mute", name}));
}

std::optional<bool> PulseDaemon::SinkMuted(const std::string& name) const {
  return MuteFlag(Pactl({"get-sink-mute", name}));
}
