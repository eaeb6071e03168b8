/*
 * Starts a program with posix_spawn, polls waitpid for its end and kills it on destruction. The
 * constructor prepares the argument and environment arrays and sets `pid`. Reap is the one place
 * that fills `exitCode`. Once that is set, WaitForExit, Kill and the destructor leave the pid
 * alone, because the system may give a reaped pid to another process.
 */
#include "tools/childprocess/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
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
    // Overridden names are left out here, so the child doesn't get two entries for one name.
    if (extra.count(name) == 0) {
      merged.push_back(item);
    }
  }
  for (const auto& [name, value] : extra) {
    merged.push_back(name + "=" + value);
  }
  return merged;
}

// The pointers borrow the strings' buffers, so `strings` must stay alive and unchanged while they
// are in use. The final null marks the end of the array for posix_spawn.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The spawn's file actions, destroyed with the object.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions; }

 private:
  posix_spawn_file_actions_t actions;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& extraEnvironment,
                           const std::string& outputFile) {
  if (argv.empty()) {
    throw std::system_error(EINVAL, std::generic_category(), "ChildProcess: empty argv");
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(extraEnvironment);
  std::vector<char*> argPointers = CStrings(args);
  std::vector<char*> envPointers = CStrings(env);
  FileActions actions;
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open: standard error then shares the file and its write position.
    posix_spawn_file_actions_adddup2(actions.Get(), STDOUT_FILENO, STDERR_FILENO);
  }
  int rc = posix_spawn(&pid, args[0].c_str(), actions.Get(), nullptr, argPointers.data(),
                       envPointers.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    pid = -1;
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + args[0]);
  }
}

ChildProcess::~ChildProcess() {
  Kill();
  if (pid > 0 && !exitCode) {
    Reap(true);
  }
}

// Without `block`, waitpid returns 0 while the child runs, which gives false here.
bool ChildProcess::Reap(bool block) {
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid) {
    return false;
  }
  // An exit with 3 is stored as 3; an end by SIGKILL (9) as 128 + 9 = 137.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // Polling keeps this free of SIGCHLD handling, which would be process-wide.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode && pid > 0) {
    if (Reap(false)) {
      break;
    }
    // Checked after Reap, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exitCode;
}

void ChildProcess::Kill() {
  if (pid > 0 && !exitCode) {
    kill(pid, SIGKILL);
  }
}
