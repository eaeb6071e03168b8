#include "tools/fakehost/PluginProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

// The parent's environment with `extra` laid over it, as "NAME=value" strings.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string item(*entry);
    std::string name = item.substr(0, item.find('='));
    if (extra.count(name) == 0) merged.push_back(item);
  }
  for (const auto& [name, value] : extra) merged.push_back(name + "=" + value);
  return merged;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

PluginProcess::PluginProcess(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& extraEnvironment) {
  if (argv.empty())
    throw std::system_error(EINVAL, std::generic_category(), "PluginProcess: empty argv");
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(extraEnvironment);
  std::vector<char*> argPointers = CStrings(args);
  std::vector<char*> envPointers = CStrings(env);
  int rc =
      posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, argPointers.data(), envPointers.data());
  if (rc != 0) {
    pid_ = -1;
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + args[0]);
  }
}

PluginProcess::~PluginProcess() {
  Kill();
  if (pid_ > 0 && !exitCode_) Reap(true);
}

bool PluginProcess::Reap(bool block) {
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid_) return false;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> PluginProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // Polling keeps this free of SIGCHLD handling, which would be process-wide.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_ && pid_ > 0) {
    if (Reap(false)) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exitCode_;
}

void PluginProcess::Kill() {
  if (pid_ > 0 && !exitCode_) kill(pid_, SIGKILL);
}

std::vector<std::string> HostCommandLine(const std::string& exe, int port,
                                         const std::string& pluginUuid,
                                         const std::string& infoJson) {
  return {exe,        "-port",          std::to_string(port), "-pluginUUID",
          pluginUuid, "-registerEvent", "registerPlugin",     "-info",
          infoJson};
}

std::string DefaultInfoJson(const std::string& language) {
  nlohmann::json info = {
      {"application", {{"language", language}, {"platform", "windows"}, {"version", "6.4.0"}}},
      {"plugin", {{"uuid", "com.velquist.hushkey"}, {"version", "1.0.0"}}},
      {"devicePixelRatio", 2},
      {"devices",
       {{{"id", "dev1"}, {"name", "Deck"}, {"size", {{"columns", 5}, {"rows", 3}}}, {"type", 0}}}}};
  return info.dump();
}
