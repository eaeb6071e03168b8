// What this process knows of the audio server's recording streams (source
// outputs), as the stand-in's audio sessions, and the session notifications
// that follow from each change of it.
//
// A stream with a process id, recording from a source that is an endpoint, is
// a session of that endpoint, and its program is its own
// application.process.binary: sandboxed clients share process ids (a
// namespace's 2), so a process id names no program. The session is named
// "source-output-<index>.<serial>": the serial counts the sessions this table has made, so that an
// index the server gives again (PipeWire reuses them, a restarted server starts over) names a new
// session. A stream that moves to another source ends on the old endpoint and is a new session on
// the new one.
//
// Notifications, as on Windows: OnSessionCreated to the endpoint's new-session
// registrations once its session enumerator has been asked for (never
// before); OnSimpleVolumeChanged for a change of the stream's mute flag;
// OnDisplayNameChanged for a new application.name; OnStateChanged(expired)
// for a stream that ends or moves away; OnSessionDisconnected(server
// shutdown) for every session when the server is lost.
//
// Updates come from the main-loop thread (events, the state read) and from
// callers' round trips; reads and registrations from any thread. Each update
// posts what changed to the dispatcher while the table's lock is held, so
// notifications keep the order of the changes; the dispatcher delivers them
// on its own thread, with no lock of ours or libpulse's held.
//
//   SessionTable sessions(backend, dispatcher);
//   sessions.Apply(output);                         // a stream as reported
//   auto facts = sessions.Sessions("hushkey_mic");  // its sessions now
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/AudioBackend.h"

namespace Standin {
class NotificationDispatcher;
}

namespace Pulse {

// One source output as the server reports it.
struct SourceOutputInfo {
  std::uint32_t index = 0;
  // The id of the endpoint it records from; empty when its source is no
  // endpoint (a sink's monitor) or not known.
  std::string endpointId;
  std::uint32_t processId = 0;  // application.process.id; 0 when it has none
  std::string binary;           // application.process.binary, e.g. "voicechat"
  std::string name;             // application.name
  bool muted = false;
};

class SessionTable {
 public:
  // `backend` makes the session objects handed to OnSessionCreated.
  SessionTable(Standin::AudioBackend& backend, Standin::NotificationDispatcher& dispatcher);
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // ---- Updates --------------------------------------------------------------
  // A new or changed stream. One that is no session (no process id, no
  // endpoint) ends the session it was, if any.
  void Apply(const SourceOutputInfo& info);
  // The server removed the stream with this index.
  void Remove(std::uint32_t index);
  // After a complete list: streams it did not name are gone.
  void KeepOnly(const std::set<std::uint32_t>& indexes);
  // The connection to the server is gone: every session is disconnected.
  void LoseServer();
  // The next mute notification of the session carries this event context.
  void ExpectChange(const std::string& instanceId, const GUID& eventContext);
  // The server acknowledged this process's mute of the session: Session()
  // gives that flag until the stream is read again. Notifies nothing.
  void Acknowledge(const std::string& instanceId, bool muted);

  // ---- Registrations (any thread) ------------------------------------------
  // From now on, new sessions of the endpoint are reported.
  void EnumeratorRequested(const std::string& endpointId);
  HRESULT RegisterNotification(const std::string& endpointId,
                               IAudioSessionNotification* notification);
  HRESULT UnregisterNotification(const std::string& endpointId,
                                 IAudioSessionNotification* notification);
  // AUDCLNT_E_DEVICE_INVALIDATED for a session that has ended: checked and
  // registered under the table's lock, so that no end slips between the two.
  HRESULT RegisterEvents(const std::string& endpointId, const std::string& instanceId,
                         IAudioSessionEvents* events);
  HRESULT UnregisterEvents(const std::string& endpointId, const std::string& instanceId,
                           IAudioSessionEvents* events);

  // ---- Reads (any thread) ---------------------------------------------------
  // The endpoint's sessions, oldest first.
  std::vector<Standin::SessionFacts> Sessions(const std::string& endpointId) const;
  // nullopt once the session has ended (or never was); the mute flag is what
  // Acknowledge() gave, until read back.
  std::optional<Standin::SessionFacts> Session(const std::string& endpointId,
                                               const std::string& instanceId) const;
  // The server's index of the session's stream.
  std::optional<std::uint32_t> IndexOf(const std::string& endpointId,
                                       const std::string& instanceId) const;
  // The binary of a process seen with a stream, also after the stream ended;
  // nullopt when streams of that process id named different binaries.
  std::optional<std::string> Binary(std::uint32_t processId) const;

 private:
  struct Stream {
    std::uint64_t serial = 0;
    std::string instanceId;
    std::string endpointId;
    std::uint32_t processId = 0;
    std::string binary;
    std::string name;
    bool muted = false;
    std::optional<bool> acknowledgedMuted;  // set by this process, not yet read back
  };

  const Stream* FindLocked(const std::string& endpointId, const std::string& instanceId) const;
  void AddLocked(std::uint32_t index, const SourceOutputInfo& info);
  // Ends the session and drops the stream (an iterator into streams).
  void EndLocked(std::map<std::uint32_t, Stream>::iterator stream);

  Standin::AudioBackend& backend;
  Standin::NotificationDispatcher& dispatcher;

  // Guards everything below.
  mutable std::mutex mutex;
  std::map<std::uint32_t, Stream> streams;       // sessions, by the stream's index
  std::uint64_t madeCount = 0;                   // sessions made so far
  std::set<std::string> enumerated;              // endpoints that report new sessions
  std::map<std::string, GUID> expectedContexts;  // by instance id
  // By process id; empty for one that streams of different binaries share.
  std::map<std::uint32_t, std::string> binaries;
};

}  // namespace Pulse
