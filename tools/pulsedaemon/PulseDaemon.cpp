#include "tools/pulsedaemon/PulseDaemon.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Output of a shell command line; nullopt when it did not exit with 0.
std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return text;
}

std::optional<bool> MuteFlag(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  if (output->find("Mute: yes") != std::string::npos) return true;
  if (output->find("Mute: no") != std::string::npos) return false;
  return std::nullopt;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

PulseDaemon::PulseDaemon(std::string executable, fs::path folder, PulseSetup setup)
    : executable_(std::move(executable)), folder_(fs::absolute(folder)), setup_(std::move(setup)) {
  static std::atomic<int> daemons{0};
  socketFolder_ = fs::temp_directory_path() /
                  ("hushkey-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(daemons++));
  fs::remove_all(folder_);
  fs::remove_all(socketFolder_);
  fs::create_directories(folder_ / "runtime");
  fs::create_directories(folder_ / "state");
  fs::create_directories(socketFolder_);
}

PulseDaemon::~PulseDaemon() {
  Stop();
  std::error_code ignored;
  fs::remove_all(socketFolder_, ignored);
}

std::string PulseDaemon::Server() const { return "unix:" + (socketFolder_ / "native").string(); }

pid_t PulseDaemon::Pid() const { return process_ ? process_->Pid() : -1; }

void PulseDaemon::WriteScript() const {
  std::ofstream pa(folder_ / "daemon.pa");
  pa << "load-module module-native-protocol-unix socket=" << (socketFolder_ / "native").string() << " auth-anonymous=1\n";
  for (const PulseDevice& sink : setup_.sinks) {
    pa << "load-module module-null-sink sink_name=" << sink.name << " sink_properties=\"device.description='"
       << sink.description << "'\"\n";
    if (sink.muted) pa << "set-sink-mute " << sink.name << " 1\n";
  }
  for (const PulseDevice& source : setup_.sources) {
    pa << "load-module module-null-source source_name=" << source.name << " description=\"" << source.description
       << "\"\n";
    if (source.muted) pa << "set-source-mute " << source.name << " 1\n";
  }
  if (!setup_.defaultSink.empty()) pa << "set-default-sink " << setup_.defaultSink << "\n";
  if (!setup_.defaultSource.empty()) pa << "set-default-source " << setup_.defaultSource << "\n";
}

bool PulseDaemon::Start(std::chrono::milliseconds timeout) {
  Stop();
  WriteScript();
  process_ = std::make_unique<PluginProcess>(
      std::vector<std::string>{executable_, "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                               "--disallow-exit", "--use-pid-file=no",
                               "--log-target=file:" + (folder_ / "daemon.log").string(), "-F",
                               (folder_ / "daemon.pa").string()},
      std::map<std::string, std::string>{{"PULSE_RUNTIME_PATH", (folder_ / "runtime").string()},
                                         {"PULSE_STATE_PATH", (folder_ / "state").string()},
                                         {"HOME", folder_.string()},
                                         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Pactl({"info"})) return true;
    if (process_->WaitForExit(0ms)) break;  // it gave up
    std::this_thread::sleep_for(20ms);
  }
  Stop();
  return false;
}

void PulseDaemon::Stop() {
  if (!process_) return;
  ::kill(process_->Pid(), SIGCONT);  // a paused daemon cannot act on SIGTERM
  ::kill(process_->Pid(), SIGTERM);
  if (!process_->WaitForExit(10s)) process_->Kill();
  process_.reset();
}

void PulseDaemon::Kill() {
  if (!process_) return;
  process_->Kill();
  process_->WaitForExit(10s);
  process_.reset();
}

void PulseDaemon::Pause() {
  if (process_) ::kill(process_->Pid(), SIGSTOP);
}

void PulseDaemon::Resume() {
  if (process_) ::kill(process_->Pid(), SIGCONT);
}

std::optional<std::string> PulseDaemon::Pactl(const std::vector<std::string>& arguments) const {
  std::string command = "PULSE_SERVER=" + ShellQuoted(Server()) + " HOME=" + ShellQuoted(folder_.string()) +
                        " DBUS_SESSION_BUS_ADDRESS=disabled: LC_ALL=C pactl";
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  return CommandOutput(command + " 2>/dev/null");
}

std::optional<bool> PulseDaemon::SourceMuted(const std::string& name) const {
  return MuteFlag(Pactl({"get-source-mute", name}));
}

std::optional<bool> PulseDaemon::SinkMuted(const std::string& name) const {
  return MuteFlag(Pactl({"get-sink-mute", name}));
}
