// A plug-in executable run as a child process, as the host starts it.
//
//   PluginProcess plugin(HostCommandLine("build/plain/Sources/hushkey", host.Port(), "uuid1",
//   DefaultInfoJson()),
//                        {{"HUSHKEY_AUDIO_SCENARIO", "builtin"}});
//   std::optional<int> code = plugin.WaitForExit(std::chrono::seconds(10));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PluginProcess {
 public:
  // Starts argv[0] with the arguments argv and the parent's environment plus
  // `extraEnvironment` (which overrides variables of the same name). Throws
  // std::system_error when the process cannot be started.
  explicit PluginProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extraEnvironment = {});
  // Kills the child if it is still running and reaps it.
  ~PluginProcess();

  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit code once the child has ended (128 + signal number when a signal
  // ended it), or nullopt when it is still running after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends SIGKILL if the child is still running.
  void Kill();

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// The host's nine-entry command line:
// {exe, "-port", port, "-pluginUUID", uuid, "-registerEvent", "registerPlugin", "-info", infoJson}
std::vector<std::string> HostCommandLine(const std::string& exe, int port,
                                         const std::string& pluginUuid,
                                         const std::string& infoJson);

// The host's info JSON for one five-by-three deck "dev1", e.g. with language "de":
// {"application":{"language":"de","platform":"windows","version":"6.4.0"},"devicePixelRatio":2,"devices":[...],"plugin":{...}}
std::string DefaultInfoJson(const std::string& language = "en");
