// Programs recording from capture endpoints, one audio session each: listing
// them, muting one, and notifications of new, changed and ended sessions.
// COM must be initialised (multithreaded) on the calling thread. Every
// operation throws device_error (device_not_available_error for an endpoint
// or session that has gone, operation_not_supported_error for a refused
// registration), naming the failed platform call and its HRESULT.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio {

// One program's session on one capture endpoint.
struct AppSession {
  std::string endpointId;
  // Stable for the session's life and unique to it (the session instance
  // identifier); a program that restarts its stream gets a new one.
  std::string sessionId;
  std::uint32_t processId = 0;
  // The executable's base name: "voicechat.exe" on Windows, "voicechat" on
  // Linux. It is the session's own (the program its identifier names), else
  // its process's, since sandboxes give many programs one process id; ""
  // when neither can be read (it may just have ended).
  std::string executable;
  // The session's own name, else the executable's base name.
  std::string displayName;
  bool muted = false;

  bool operator==(const AppSession& other) const {
    return endpointId == other.endpointId && sessionId == other.sessionId &&
           processId == other.processId && executable == other.executable &&
           displayName == other.displayName && muted == other.muted;
  }
};

// The sessions that have not expired on `endpointId`, or on every active
// capture endpoint for "", in the platform's order per endpoint. The system
// sounds session (process id 0) is left out. A server that cannot give the
// list (stalled, lost) is an error, never an empty list.
std::vector<AppSession> ListAppSessions(const std::string& endpointId);

// Sets one session's mute; setting the flag it already has is no error.
// Throws device_not_available_error when the session has ended.
void SetAppSessionMuted(const std::string& endpointId, const std::string& sessionId, bool muted);

struct AppSessionChange {
  // Added: a program started recording. Changed: its mute (or name) changed.
  // Ended: its session expired or was disconnected (the endpoint went).
  enum Kind { Added, Changed, Ended } kind = Added;
  // As of the change; for Ended, as last known.
  AppSession session;
};

// Called on the platform's notification thread, never on the subscriber's;
// it must not block, and must not destroy the subscription it belongs to.
using AppSessionChangeCallback = std::function<void(const AppSessionChange& change)>;

// One registration; destroying it unregisters everything it registered.
// Unregistering has finished when the destructor returns, apart from a
// callback already running.
class AppSessionSubscription {
 public:
  virtual ~AppSessionSubscription() = default;
};

// Reports the sessions of `endpointId`, or of every capture endpoint active
// at the call for "": new ones (Added), and the changes and end of every
// session present at the call or added since. Sessions present at the call
// are not reported as Added: the subscriber lists them, after subscribing, so
// that none slips between the two. Never returns empty.
std::unique_ptr<AppSessionSubscription> SubscribeToAppSessions(const std::string& endpointId,
                                                               AppSessionChangeCallback callback);

// Whether two executable base names name the same program: without regard
// to case on Windows ("VoiceChat.EXE" is "voicechat.exe"), exactly on Linux.
bool SameExecutable(const std::string& a, const std::string& b);

}  // namespace Velquist::Audio
