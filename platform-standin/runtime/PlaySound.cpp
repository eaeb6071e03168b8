// PlaySoundW: the WAV file is played by a player found on PATH (paplay, else
// aplay) in a child process that nobody waits for, so the call returns at once.
// A sound from memory is written to a temporary file first, which goes when
// its player has ended.
#include <fcntl.h>
#include <mmsystem.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
// reaps it so no zombie is left, then removes `temporary` if there is one.
bool Spawn(const std::string& player, std::vector<std::string> arguments,
           const std::string& temporary = {}) {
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
  std::thread([child, temporary] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!temporary.empty()) ::unlink(temporary.c_str());
  }).detach();
  return true;
}

// The player and its arguments for a file; empty when there is none on PATH.
std::pair<std::string, std::vector<std::string>> PlayerFor(const std::string& path) {
  std::string player = FindOnPath("paplay");
  if (!player.empty()) return {player, {path}};
  player = FindOnPath("aplay");
  if (!player.empty()) return {player, {"-q", path}};
  return {};
}

// The length of the WAV file at `data`: its RIFF size plus the 8-byte header,
// or 0 when it does not start like one.
std::size_t WavLength(const unsigned char* data) {
  if (std::memcmp(data, "RIFF", 4) != 0) return 0;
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

BOOL PlayFromMemory(const unsigned char* data) {
  const std::size_t length = WavLength(data);
  Remember("memory:" + Hex(data, length));
  if (length == 0) return FALSE;
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr && *directory ? directory : "/tmp") +
                     "/hushkey-sound-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return FALSE;
  const bool written = ::write(fd, data, length) == static_cast<ssize_t>(length);
  ::close(fd);
  auto [player, arguments] = PlayerFor(path);
  if (!written || player.empty() || !Spawn(player, std::move(arguments), path)) {
    ::unlink(path.c_str());
    return FALSE;
  }
  return TRUE;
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

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE /*hmod*/, DWORD fdwSound) {
  // A null name asks to stop sounds; ours are not kept track of once started.
  if (pszSound == nullptr) return TRUE;
  if (fdwSound & SND_MEMORY)
    return PlayFromMemory(reinterpret_cast<const unsigned char*>(pszSound));
  std::string path = standin::ToUtf8(pszSound);
  std::replace(path.begin(), path.end(), '\\', '/');
  Remember(path);

  // Silence, never a default sound, when there is nothing to play or nothing to play it with.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FALSE;
  auto [player, arguments] = PlayerFor(path);
  if (player.empty()) return FALSE;
  return Spawn(player, std::move(arguments)) ? TRUE : FALSE;
}
