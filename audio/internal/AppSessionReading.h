// Reading one session control into an AppSession, shared by the listing and
// the notification objects.
#pragma once

#include <windows.h>
#include <audiopolicy.h>

#include <optional>
#include <string>

#include "audio/AppSessions.h"

namespace Velquist::Audio::Internal {

// The session as it is now; nullopt for the system sounds session and for a
// session that has expired or whose objects answer
// AUDCLNT_E_DEVICE_INVALIDATED (it ended while being read). Throws
// device_not_available_error for every other failed call.
std::optional<AppSession> ReadAppSession(const std::string& endpointId,
                                         IAudioSessionControl2& control);

// The base name of the program that a session identifier names, "" for none:
//   "{0.0.1.00000000}.{a}|\Device\HarddiskVolume3\Chat\voicechat.exe%b{00000000-...}"
//   -> "voicechat.exe"; "...|#%b{...}" (the system sounds) -> "".
std::string ExecutableOfSessionIdentifier(const std::string& identifier);

// The base name of a process's executable, "" when it cannot be read.
std::string ExecutableOfProcess(DWORD processId);

// "voicechat.exe" of "C:\Program Files\Chat\voicechat.exe", "voicechat" of
// "/usr/bin/voicechat".
std::string BaseName(const std::string& path);

}  // namespace Velquist::Audio::Internal
