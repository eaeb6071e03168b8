#include "Sources/FeedbackSound.h"

#include <windows.h>
#include <mmsystem.h>

#include "audio/AudioDevices.h"
#include "sdk/ESDPaths.h"

void PlayFeedbackSound(const std::string& fileName) {
  const std::wstring path =
      Velquist::Audio::Utf8ToWide(ESDPaths::JoinPath(ESDPaths::PluginFolder(), fileName));
  // Returns at once; no default system sound when the file cannot be played.
  PlaySoundW(path.c_str(), nullptr, SND_ASYNC | SND_NODEFAULT);
}
