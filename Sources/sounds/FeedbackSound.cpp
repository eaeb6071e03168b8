#include "Sources/sounds/FeedbackSound.h"

#include <windows.h>
#include <fmt/format.h>
#include <mmsystem.h>

#include <optional>
#include <vector>

#include "Sources/sounds/PcmWav.h"
#include "audio/AudioDevices.h"
#include "sdk/ESDLog.h"
#include "sdk/ESDPaths.h"

namespace {

// The sound being played from memory, rebuilt with a header of checked
// sizes: the system reads it while it plays, so it stays until the next
// sound has stopped it, and it is the only sound kept. Touched on the I/O
// thread only.
std::vector<char>& PlayingBuffer() {
  static auto* buffer = new std::vector<char>();  // outlives static destruction
  return *buffer;
}

constexpr DWORD kAsyncSilentIfUnplayable = SND_ASYNC | SND_NODEFAULT;

std::optional<std::vector<char>> CustomSound(const std::string& path) {
  std::string whyNot;
  auto wav = ReadPcmWav(path, whyNot);
  if (!wav) {
    ESDLog::Write(
        __FILE__,
        fmt::format("Custom sound '{}' not played ({}); playing the bundled one", path, whyNot));
  }
  return wav;
}

}  // namespace

void PlayFeedbackSound(FeedbackSound sound, int volume, const std::string& customPath) {
  if (volume <= 0) {
    return;
  }
  std::optional<std::vector<char>> wav;
  if (!customPath.empty()) {
    wav = CustomSound(customPath);
  }
  if (!wav) {
    const std::string bundled = ESDPaths::JoinPath(
        ESDPaths::PluginFolder(), sound == FeedbackSound::Mute ? "mute.wav" : "unmute.wav");
    std::string whyNot;
    const auto file = ReadWavFile(bundled, whyNot);
    if (!file) {
      PlaySoundW(Velquist::Audio::Utf8ToWide(bundled).c_str(), nullptr, kAsyncSilentIfUnplayable);
      return;
    }
    wav = RebuildPcmWav(*file, whyNot);
    if (!wav) {
      ESDLog::Write(__FILE__, fmt::format("Bundled sound '{}' not played ({})", bundled, whyNot));
      return;
    }
  }
  ScalePcmWav(*wav, volume);
  // Stopping first, so that the buffer being replaced is no longer read.
  PlaySoundW(nullptr, nullptr, 0);
  PlayingBuffer() = std::move(*wav);
  PlaySoundW(reinterpret_cast<LPCWSTR>(PlayingBuffer().data()), nullptr,
             SND_MEMORY | kAsyncSilentIfUnplayable);
}
