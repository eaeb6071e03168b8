// PlaySoundW: the WAV file (or the WAV in memory) is read into its samples,
// which the process's audio system plays, so the call returns at once and no
// other program is needed. As with the system's own call, a new sound or a
// null name stops the one playing. Every request is recorded for tests
// (runtime/RequestedSounds.h), whatever becomes of it.
#include <fcntl.h>
#include <mmsystem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/AudioBackend.h"
#include "runtime/DiagnosticLines.h"
#include "runtime/PcmSound.h"
#include "runtime/RequestedSounds.h"
#include "runtime/Utf16.h"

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

// A sound file larger than this is not read (the bundled ones are a few KiB).
constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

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

// Plays the WAV of `length` bytes at `data`, `what` naming it in the log line
// that a sound that cannot play writes.
BOOL Play(const unsigned char* data, std::size_t length, const std::string& what) {
  std::string whyNot;
  auto sound = Standin::ReadPcmSound(data, length, whyNot);
  if (!sound) {
    Standin::WriteDiagnosticLine(__FILE__, "Sound " + what + " not played: " + whyNot);
    return FALSE;
  }
  return Standin::ActiveBackend().PlaySound(std::move(*sound)) ? TRUE : FALSE;
}

BOOL PlayFromMemory(const unsigned char* data) {
  const std::size_t length = WavLength(data);
  if (Recording()) {
    Remember("memory:" + Hex(data, length));
  }
  Standin::ActiveBackend().StopSound();
  if (length == 0) {
    return FALSE;
  }
  return Play(data, length, "from memory");
}

// The bytes of a regular file of at most kMaxFileBytes, else nothing.
std::optional<std::vector<unsigned char>> ReadSoundFile(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      std::size_t(info.st_size) > kMaxFileBytes) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    return std::nullopt;
  }
  return bytes;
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
    Standin::ActiveBackend().StopSound();
    return TRUE;
  }
  if (fdwSound & SND_MEMORY) {
    return PlayFromMemory(reinterpret_cast<const unsigned char*>(pszSound));
  }
  std::string path = Standin::ToUtf8(pszSound);
  std::replace(path.begin(), path.end(), '\\', '/');
  Remember(path);
  Standin::ActiveBackend().StopSound();

  // Silence, never a default sound, when there is nothing to play; like the
  // system's own call, without a word (the caller has the FALSE).
  const auto bytes = ReadSoundFile(path);
  if (!bytes) {
    return FALSE;
  }
  return Play(bytes->data(), bytes->size(), "'" + path + "'");
}
