// A program run as a child process (POSIX): started with posix_spawn, waited
// for by polling, killed and reaped when the owner goes. The fake host starts
// the plug-in with it, the test daemons their servers.
//
//   ChildProcess child({"/usr/bin/pipewire"}, {{"XDG_RUNTIME_DIR", "/tmp/x"}},
//                      "build/x/pipewire.log");
//   std::optional<int> code = child.WaitForExit(std::chrono::seconds(10));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts argv[0] with the arguments argv and the parent's environment plus
  // `extraEnvironment` (which overrides variables of the same name). With an
  // `outputFile`, the child's standard output and error go to that file
  // (created or emptied); otherwise they are the parent's. Throws
  // std::system_error when the process cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& extraEnvironment = {},
                        const std::string& outputFile = "");
  // Kills the child if it is still running and reaps it.
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid; }
  // The exit code once the child has ended (128 + signal number when a signal
  // ended it), or nullopt when it is still running after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends SIGKILL if the child is still running.
  void Kill();

 private:
  bool Reap(bool block);

  pid_t pid = -1;
  std::optional<int> exitCode;
};
