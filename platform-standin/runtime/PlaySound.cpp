// PlaySoundW: the WAV file is played by a player found on PATH (paplay, else
// aplay) in a child process that nobody waits for, so the call returns at once.
#include <fcntl.h>
#include <mmsystem.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/RequestedSounds.h"
#include "runtime/Utf16.h"

extern char** environ;

namespace {

// Guards the in-process record of requested sounds.
std::mutex recordMutex;
std::vector<std::string>& Record() {
  static auto* record = new std::vector<std::string>();  // outlives static destruction
  return *record;
}

void Remember(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(recordMutex);
    Record().push_back(path);
  }
  // One write with O_APPEND, so lines of several processes do not mix.
  const char* log = std::getenv("HUSHKEY_SOUND_LOG");
  if (log == nullptr || *log == '\0') return;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = path + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string entries = path;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = entries.find(':', start);
    std::string directory =
        entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// Starts the player with its standard streams on /dev/null; a detached thread
// reaps it so no zombie is left.
bool Spawn(const std::string& player, std::vector<std::string> arguments) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  arguments.insert(arguments.begin(), player);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  const int result = posix_spawn(&child, player.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return false;
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

namespace standin {

std::vector<std::string> RequestedSounds() {
  std::lock_guard<std::mutex> lock(recordMutex);
  return Record();
}

void ClearRequestedSounds() {
  std::lock_guard<std::mutex> lock(recordMutex);
  Record().clear();
}

}  // namespace standin

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE /*hmod*/, DWORD /*fdwSound*/) {
  // A null name asks to stop sounds; ours are not kept track of once started.
  if (pszSound == nullptr) return TRUE;
  std::string path = standin::ToUtf8(pszSound);
  std::replace(path.begin(), path.end(), '\\', '/');
  Remember(path);

  // Silence, never a default sound, when there is nothing to play or nothing to play it with.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FALSE;
  std::string player = FindOnPath("paplay");
  std::vector<std::string> arguments = {path};
  if (player.empty()) {
    player = FindOnPath("aplay");
    arguments = {"-q", path};
  }
  if (player.empty()) return FALSE;
  return Spawn(player, std::move(arguments)) ? TRUE : FALSE;
}
