// PlaySoundW: the WAV file is played by a player found on PATH (paplay, else
// aplay) in a child process, so the call returns at once. A sound from memory
// reaches the player as its standard input, from an anonymous memory file:
// nothing is written to disk. As with the system's own call, a new sound or
// a null name stops the one playing. One reaper thread waits for every
// player, so none is left a zombie and nothing is kept per sound.
#include <fcntl.h>
#include <mmsystem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/RequestedSounds.h"
#include "runtime/Utf16.h"

extern char** environ;

namespace {

// The in-process record of requested sounds, for tests: off until a test
// starts it with ClearRequestedSounds(), and then the newest kRecordLength
// requests only.
constexpr std::size_t kRecordLength = 64;
struct Record {
  bool on = false;
  std::deque<std::string> sounds;
};
std::mutex recordMutex;  // guards TheRecord()
Record& TheRecord() {
  static auto* record = new Record();  // outlives static destruction
  return *record;
}

const char* SoundLog() {
  const char* log = std::getenv("HUSHKEY_SOUND_LOG");
  return log != nullptr && *log != '\0' ? log : nullptr;
}

// Whether a request is recorded anywhere, so that its text need not be made
// when it is not.
bool Recording() {
  if (SoundLog() != nullptr) {
    return true;
  }
  std::lock_guard<std::mutex> lock(recordMutex);
  return TheRecord().on;
}

void Remember(const std::string& sound) {
  {
    std::lock_guard<std::mutex> lock(recordMutex);
    Record& record = TheRecord();
    if (record.on) {
      record.sounds.push_back(sound);
      if (record.sounds.size() > kRecordLength) {
        record.sounds.pop_front();
      }
    }
  }
  // One write with O_APPEND, so lines of several processes do not mix.
  const char* log = SoundLog();
  if (log == nullptr) {
    return;
  }
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  const std::string line = sound + "\n";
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
  if (path == nullptr) {
    return {};
  }
  const std::string entries = path;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = entries.find(':', start);
    std::string directory =
        entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (directory.empty()) {
      directory = ".";
    }
    const std::string candidate = directory + "/" + program;
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
    if (end == std::string::npos) {
      return {};
    }
    start = end + 1;
  }
}

// The players started and not reaped yet, and the one that plays now.
class Players {
 public:
  static Players& Instance() {
    static auto* players = new Players();  // outlives static destruction, as its thread does
    return *players;
  }

  // Stops the player of the sound that plays now, if any.
  void StopCurrent() {
    std::lock_guard<std::mutex> lock(mutex);
    StopCurrentLocked();
  }

  // Stops the player that plays now and makes `child` the one; the reaper
  // waits for it.
  void Started(pid_t child) {
    std::lock_guard<std::mutex> lock(mutex);
    StopCurrentLocked();
    current = child;
    unreaped.push_back(child);
    if (!reaperStarted) {
      reaperStarted = true;
      std::thread([this] { Reap(); }).detach();
    }
    arrived.notify_one();
  }

 private:
  // A player not reaped yet is still ours (a zombie keeps its id), so the
  // signal cannot reach another process.
  void StopCurrentLocked() {
    if (current != 0) {
      ::kill(current, SIGTERM);
    }
    current = 0;
  }

  // Runs on the reaper thread, to the end of the process. Every player
  // but the newest has been stopped, so the oldest one ends soon.
  void Reap() {
    for (;;) {
      pid_t child = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [this] { return !unreaped.empty(); });
        child = unreaped.front();
      }
      // Waits for the end without reaping, so that the id stays ours until
      // it is no longer the current player.
      siginfo_t info{};
      while (::waitid(P_PID, child, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        unreaped.pop_front();
        if (current == child) {
          current = 0;
        }
      }
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  std::mutex mutex;  // guards current, unreaped and reaperStarted
  std::condition_variable arrived;
  pid_t current = 0;
  std::deque<pid_t> unreaped;
  bool reaperStarted = false;
};

// Starts the player with standard output and error on /dev/null, and
// standard input on `input` (or /dev/null when it is -1).
bool Spawn(const std::string& player, std::vector<std::string> arguments, int input = -1) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return false;
  }
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  arguments.insert(arguments.begin(), player);
  std::vector<char*> argv;
  for (auto& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  // The player starts with no signal blocked and the default action for
  // SIGTERM, whatever the calling thread has, so that stopping it works.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  const int result =
      posix_spawn(&child, player.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    return false;
  }
  Players::Instance().Started(child);
  return true;
}

// The player and its arguments for a file, or for standard input when
// `path` is empty; empty when there is none on PATH. Both players read
// standard input when they are given no file.
std::pair<std::string, std::vector<std::string>> PlayerFor(const std::string& path) {
  std::vector<std::string> file;
  if (!path.empty()) {
    file.push_back(path);
  }
  std::string player = FindOnPath("paplay");
  if (!player.empty()) {
    return {player, file};
  }
  player = FindOnPath("aplay");
  if (player.empty()) {
    return {};
  }
  file.insert(file.begin(), "-q");
  return {player, file};
}

// The length of the WAV file at `data`: its RIFF size plus the 8-byte header,
// or 0 when it does not start like one. The size is trusted, as the system
// trusts it: the caller's buffer must hold that much.
std::size_t WavLength(const unsigned char* data) {
  if (std::memcmp(data, "RIFF", 4) != 0) {
    return 0;
  }
  const uint32_t size = data[4] | (data[5] << 8) | (data[6] << 16) | (uint32_t(data[7]) << 24);
  return std::size_t(size) + 8;
}

std::string Hex(const unsigned char* data, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

// An anonymous memory file holding `length` bytes of `data`, positioned at
// its start; -1 when it cannot be made. It goes with its last descriptor.
int MemoryFileOf(const unsigned char* data, std::size_t length) {
  const int fd = ::memfd_create("hushkey-sound", MFD_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = ::write(fd, data + done, length - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(written);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

BOOL PlayFromMemory(const unsigned char* data) {
  const std::size_t length = WavLength(data);
  if (Recording()) {
    Remember("memory:" + Hex(data, length));
  }
  Players::Instance().StopCurrent();
  if (length == 0) {
    return FALSE;
  }
  auto [player, arguments] = PlayerFor("");
  if (player.empty()) {
    return FALSE;
  }
  const int input = MemoryFileOf(data, length);
  if (input < 0) {
    return FALSE;
  }
  // The child has its own descriptor of the memory file once it runs.
  const bool started = Spawn(player, std::move(arguments), input);
  ::close(input);
  return started ? TRUE : FALSE;
}

}  // namespace

namespace Standin {

std::vector<std::string> RequestedSounds() {
  std::lock_guard<std::mutex> lock(recordMutex);
  const auto& sounds = TheRecord().sounds;
  return {sounds.begin(), sounds.end()};
}

void ClearRequestedSounds() {
  std::lock_guard<std::mutex> lock(recordMutex);
  TheRecord().on = true;
  TheRecord().sounds.clear();
}

}  // namespace Standin

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE /*hmod*/, DWORD fdwSound) {
  if (pszSound == nullptr) {
    Players::Instance().StopCurrent();
    return TRUE;
  }
  if (fdwSound & SND_MEMORY) {
    return PlayFromMemory(reinterpret_cast<const unsigned char*>(pszSound));
  }
  std::string path = Standin::ToUtf8(pszSound);
  std::replace(path.begin(), path.end(), '\\', '/');
  Remember(path);
  Players::Instance().StopCurrent();

  // Silence, never a default sound, when there is nothing to play or nothing to play it with.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return FALSE;
  }
  auto [player, arguments] = PlayerFor(path);
  if (player.empty()) {
    return FALSE;
  }
  return Spawn(player, std::move(arguments)) ? TRUE : FALSE;
}
