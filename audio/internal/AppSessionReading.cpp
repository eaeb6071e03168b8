#include "audio/internal/AppSessionReading.h"

#include <windows.h>
#include <processthreadsapi.h>

#include <vector>

#include "audio/AudioDevices.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/LiveEndpointVolume.h"
#include "audio/internal/PlatformIds.h"
#include "audio/internal/ScopedCoMem.h"
#include "audio/internal/ScopedProcessHandle.h"

namespace Velquist::Audio::Internal {

namespace {

// The longest path Windows gives for an executable, in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

// A session that ended under our hands is no failure: it is simply not there.
bool Ended(HRESULT result) { return result == kDeviceInvalidated; }

}  // namespace

// Both separators count, whichever comes last. In "C:\Apps\a.exe" the last one is at index 7, so
// the result starts at 8: "a.exe". A path ending in a separator gives "".
std::string BaseName(const std::string& path) {
  const std::string::size_type separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string ExecutableOfSessionIdentifier(const std::string& identifier) {
  const std::string::size_type bar = identifier.find('|');
  if (bar == std::string::npos) {
    return {};
  }
  const std::string::size_type end = identifier.find("%b", bar + 1);
  const std::string path =
      identifier.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
  return path == "#" ? std::string() : BaseName(path);  // "#": the system sounds
}

std::string ExecutableOfProcess(DWORD processId) {
  // The limited query right is enough for the image name and is granted for more processes than
  // full query access.
  ScopedProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) {
    return {};
  }
  std::vector<WCHAR> path(kLongestPath);
  // In and out: the buffer's capacity going in, the length without the terminator coming back,
  // which is why the string below is built from size.
  DWORD size = kLongestPath;
  if (!QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size)) {
    return {};
  }
  return BaseName(WideToUtf8(std::wstring(path.data(), size)));
}

std::optional<AppSession> ReadAppSession(const std::string& endpointId,
                                         IAudioSessionControl2& control) {
  AudioSessionState state = AudioSessionStateInactive;
  HRESULT result = control.GetState(&state);
  if (Ended(result) || (SUCCEEDED(result) && state == AudioSessionStateExpired)) {
    return std::nullopt;
  }
  ThrowIfFailed(result, "IAudioSessionControl::GetState");

  DWORD processId = 0;
  result = control.GetProcessId(&processId);
  if (Ended(result)) {
    return std::nullopt;
  }
  ThrowIfFailed(result, "IAudioSessionControl2::GetProcessId");
  if (processId == 0) {
    return std::nullopt;  // the system sounds
  }

  ScopedCoMem<WCHAR> instanceId;
  result = control.GetSessionInstanceIdentifier(instanceId.Receive());
  if (Ended(result)) {
    return std::nullopt;
  }
  ThrowIfFailed(result, "IAudioSessionControl2::GetSessionInstanceIdentifier");
  if (!instanceId) {
    throw device_not_available_error("IAudioSessionControl2::GetSessionInstanceIdentifier",
                                     E_POINTER);
  }

  ComPtr<ISimpleAudioVolume> volume;
  result = control.QueryInterface(kSimpleAudioVolumeId, volume.ReceiveVoid());
  ThrowIfFailed(result, "IAudioSessionControl2::QueryInterface(ISimpleAudioVolume)");
  BOOL muted = FALSE;
  result = volume->GetMute(&muted);
  if (Ended(result)) {
    return std::nullopt;
  }
  ThrowIfFailed(result, "ISimpleAudioVolume::GetMute");

  AppSession session;
  session.endpointId = endpointId;
  session.sessionId = WideToUtf8(instanceId.Get());
  session.processId = processId;
  // The session's own program, as its identifier names it; the process's
  // image only where it names none or cannot be read. A process id is no
  // program's own where sandboxes share one.
  ScopedCoMem<WCHAR> identifier;
  result = control.GetSessionIdentifier(identifier.Receive());
  if (Ended(result)) {
    return std::nullopt;
  }
  if (SUCCEEDED(result) && identifier) {
    session.executable = ExecutableOfSessionIdentifier(WideToUtf8(identifier.Get()));
  }
  if (session.executable.empty()) {
    session.executable = ExecutableOfProcess(processId);
  }
  session.muted = muted != FALSE;
  // Most programs leave their session unnamed; the name is for people only.
  ScopedCoMem<WCHAR> displayName;
  if (SUCCEEDED(control.GetDisplayName(displayName.Receive())) && displayName) {
    session.displayName = WideToUtf8(displayName.Get());
  }
  if (session.displayName.empty()) {
    session.displayName = session.executable;
  }
  return session;
}

}  // namespace Velquist::Audio::Internal
