/*
 * Holds the recording streams by server index and turns the differences between successive reports
 * into session notifications. Apply compares a report with the stored stream and adds, updates or
 * ends a session; Remove and KeepOnly end those that are gone, and LoseServer empties the table.
 * Notifications are posted while the mutex is held, under string keys that the register calls
 * build the same way. ExpectChange and Acknowledge note this process's own mute request, so that a
 * later Apply can attribute the change and reads can show it early.
 */
#include "pulse/SessionTable.h"

#include <algorithm>
#include <utility>

#include "runtime/ComObjects.h"
#include "runtime/KnownGuids.h"
#include "runtime/NotificationDispatcher.h"
#include "runtime/Utf16.h"

namespace Pulse {
namespace {

const std::string kInstancePrefix = "source-output-";

// The dispatcher's keys: the endpoint's new-session registrations, and one
// session's change registrations.
std::string NewSessionKey(const std::string& endpointId) { return "created\n" + endpointId; }
// Listeners are found by this exact string, so posting and registering must both build it here.
// Endpoint hushkey_mic and session source-output-7.3 give the lines events, hushkey_mic and
// source-output-7.3.
std::string SessionEventsKey(const std::string& endpointId, const std::string& instanceId) {
  return "events\n" + endpointId + "\n" + instanceId;
}

bool IsSession(const SourceOutputInfo& info) {
  return info.processId != 0 && !info.endpointId.empty();
}

}  // namespace

SessionTable::SessionTable(Standin::AudioBackend& backend,
                           Standin::NotificationDispatcher& dispatcher)
    : backend(backend), dispatcher(dispatcher) {}

void SessionTable::Apply(const SourceOutputInfo& info) {
  std::lock_guard<std::mutex> lock(mutex);
  // Done before the session test, so a stream that records from no endpoint still makes its binary
  // known.
  if (info.processId != 0) {
    const auto [known, isNew] = binaries.emplace(info.processId, info.binary);
    if (!isNew && known->second != info.binary) {
      // Once cleared it stays so: if process id 2 reports voicechat and then another name, a third
      // report of voicechat differs from the empty entry and clears it again.
      known->second.clear();  // shared by programs: it names none of them
    }
  }
  auto found = streams.find(info.index);
  if (found != streams.end() && (!IsSession(info) || found->second.endpointId != info.endpointId ||
                                 found->second.processId != info.processId)) {
    // Moved to another source (or no session any more): the session on the
    // old endpoint ends; on the new one it is a new session.
    EndLocked(found);
    // EndLocked erased the entry, so the old iterator must not be used again. With end() here, a
    // stream that moved takes the add path below and gets a new serial.
    found = streams.end();
  }
  if (!IsSession(info)) {
    return;
  }
  if (found == streams.end()) {
    AddLocked(info.index, info);
    return;
  }

  Stream& stream = found->second;
  // A report from the server overrides the acknowledged flag, whether or not it agrees with it.
  stream.acknowledgedMuted.reset();
  stream.binary = info.binary;  // the same program, perhaps reported later
  const std::string key = SessionEventsKey(stream.endpointId, stream.instanceId);
  if (stream.name != info.name) {
    stream.name = info.name;
    // The name is converted and captured by value, because the delivery runs later, when the
    // stream may have changed or gone.
    dispatcher.PostToSessionListeners(key, [name = Standin::ToUtf16(info.name)](IUnknown* target) {
      static_cast<IAudioSessionEvents*>(target)->OnDisplayNameChanged(name.c_str(),
                                                                      &Standin::kGuidNull);
    });
  }
  // Compared with the last reported flag, not the acknowledged one. If false was stored and
  // Acknowledge gave true, a report of true still differs and is notified.
  if (stream.muted != info.muted) {
    stream.muted = info.muted;
    // The null GUID stands for a change this process did not announce.
    GUID context = Standin::kGuidNull;
    if (auto expected = expectedContexts.find(stream.instanceId);
        expected != expectedContexts.end()) {
      context = expected->second;
      // Used up by one change, so that a later mute made elsewhere does not carry this process's
      // context.
      expectedContexts.erase(expected);
    }
    // The table keeps no volume level, so listeners are told 1.0 along with the new flag.
    dispatcher.PostToSessionListeners(key, [muted = info.muted, context](IUnknown* target) {
      static_cast<IAudioSessionEvents*>(target)->OnSimpleVolumeChanged(1.0f, muted ? TRUE : FALSE,
                                                                       &context);
    });
  }
}

void SessionTable::AddLocked(std::uint32_t index, const SourceOutputInfo& info) {
  Stream stream;
  // The first session gets serial 1. If index 7 is the third session made, it is
  // source-output-7.3; the same index given again as the fifth is source-output-7.5.
  stream.serial = ++madeCount;
  stream.instanceId = kInstancePrefix + std::to_string(index) + "." + std::to_string(stream.serial);
  stream.endpointId = info.endpointId;
  stream.processId = info.processId;
  stream.binary = info.binary;
  stream.name = info.name;
  stream.muted = info.muted;
  // Copied before the move below empties `stream`, since the delivery needs it.
  const std::string instanceId = stream.instanceId;
  streams.emplace(index, std::move(stream));
  // As on Windows: reported only once someone has listed the endpoint's
  // sessions, and each registration receives a session object of its own.
  if (enumerated.count(info.endpointId) == 0) {
    return;
  }
  // The delivery reaches `backend` through `this`, so the table must outlive the deliveries posted
  // here.
  dispatcher.PostToSessionListeners(NewSessionKey(info.endpointId), [this,
                                                                     endpointId = info.endpointId,
                                                                     instanceId](IUnknown* target) {
    IAudioSessionControl2* control = Standin::NewSessionControl(backend, endpointId, instanceId);
    static_cast<IAudioSessionNotification*>(target)->OnSessionCreated(control);
    // Drops this function's own reference; a listener that keeps the session must have taken one
    // in OnSessionCreated.
    control->Release();
  });
}

// The order matters: the context and the key are both looked up through the entry, so it is erased
// last. The iterator passed in is invalid afterwards.
void SessionTable::EndLocked(std::map<std::uint32_t, Stream>::iterator stream) {
  expectedContexts.erase(stream->second.instanceId);
  dispatcher.PostToSessionListeners(
      SessionEventsKey(stream->second.endpointId, stream->second.instanceId), [](IUnknown* target) {
        static_cast<IAudioSessionEvents*>(target)->OnStateChanged(AudioSessionStateExpired);
      });
  streams.erase(stream);
}

void SessionTable::Remove(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  // An index not in the table is ignored, as happens for a stream that was no session.
  if (auto found = streams.find(index); found != streams.end()) {
    EndLocked(found);
  }
}

void SessionTable::KeepOnly(const std::set<std::uint32_t>& indexes) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto stream = streams.begin(); stream != streams.end();) {
    // Taken before EndLocked may erase the current entry; erasing from a std::map leaves the other
    // iterators valid.
    auto next = std::next(stream);
    if (indexes.count(stream->first) == 0) {
      EndLocked(stream);
    }
    stream = next;
  }
}

// Does not go through EndLocked, because listeners are to hear of a disconnection, not an expiry.
void SessionTable::LoseServer() {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [index, stream] : streams) {
    dispatcher.PostToSessionListeners(
        SessionEventsKey(stream.endpointId, stream.instanceId), [](IUnknown* target) {
          static_cast<IAudioSessionEvents*>(target)->OnSessionDisconnected(
              DisconnectReasonServerShutdown);
        });
  }
  // `enumerated`, `binaries` and `madeCount` are kept: after a reconnection new sessions are still
  // reported, and their serials do not repeat earlier ones.
  streams.clear();
  expectedContexts.clear();
}

// Has to come before the server's report of the change is applied, or that notification goes out
// with the null GUID. A second call for the same session replaces the context of the first.
void SessionTable::ExpectChange(const std::string& instanceId, const GUID& eventContext) {
  std::lock_guard<std::mutex> lock(mutex);
  expectedContexts[instanceId] = eventContext;
}

void SessionTable::Acknowledge(const std::string& instanceId, bool muted) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& [index, stream] : streams) {
    if (stream.instanceId == instanceId) {
      // `muted` is left alone, so that Apply still sees the change and notifies it. An id that
      // matches no session does nothing.
      stream.acknowledgedMuted = muted;
      return;
    }
  }
}

// Sessions already in the table are not announced afterwards; the caller gets those from
// Sessions(). An endpoint stays in the set for the table's lifetime.
void SessionTable::EnumeratorRequested(const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(mutex);
  enumerated.insert(endpointId);
}

// Needs no table lock, as the key depends on no session. Registering alone brings no calls until
// EnumeratorRequested has named the endpoint.
HRESULT SessionTable::RegisterNotification(const std::string& endpointId,
                                           IAudioSessionNotification* notification) {
  return dispatcher.AddSessionListener(NewSessionKey(endpointId), notification);
}

HRESULT SessionTable::UnregisterNotification(const std::string& endpointId,
                                             IAudioSessionNotification* notification) {
  return dispatcher.RemoveSessionListener(NewSessionKey(endpointId), notification);
}

HRESULT SessionTable::RegisterEvents(const std::string& endpointId, const std::string& instanceId,
                                     IAudioSessionEvents* events) {
  std::lock_guard<std::mutex> lock(mutex);
  if (FindLocked(endpointId, instanceId) == nullptr) {
    return Standin::kDeviceInvalidated;
  }
  // The table's lock is held across this call, as it is for the posts. The dispatcher must
  // therefore not call into the table while it holds a lock that this call takes.
  return dispatcher.AddSessionListener(SessionEventsKey(endpointId, instanceId), events);
}

// Without the table's lock: giving back the reference may destroy the object.
HRESULT SessionTable::UnregisterEvents(const std::string& endpointId, const std::string& instanceId,
                                       IAudioSessionEvents* events) {
  return dispatcher.RemoveSessionListener(SessionEventsKey(endpointId, instanceId), events);
}

// Both ids must match, so a session asked for on another endpoint is not found. The pointer is
// good only while the caller holds the mutex.
const SessionTable::Stream* SessionTable::FindLocked(const std::string& endpointId,
                                                     const std::string& instanceId) const {
  for (const auto& [index, stream] : streams) {
    if (stream.instanceId == instanceId && stream.endpointId == endpointId) {
      return &stream;
    }
  }
  return nullptr;
}

namespace {

// A template because Stream is private to SessionTable: its name cannot be written here, but its
// type can be deduced. State and level keep the defaults of SessionFacts, active and 1.0.
template <typename Stream>
Standin::SessionFacts FactsOf(const Stream& stream) {
  Standin::SessionFacts facts;
  facts.instanceId = stream.instanceId;
  facts.processId = stream.processId;
  facts.executablePath = stream.binary;
  facts.displayName = stream.name;
  // The acknowledged flag wins while it is set: with true acknowledged and false last reported,
  // the result is muted.
  facts.muted = stream.acknowledgedMuted.value_or(stream.muted);
  return facts;
}

}  // namespace

std::vector<Standin::SessionFacts> SessionTable::Sessions(const std::string& endpointId) const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<const Stream*> found;
  for (const auto& [index, stream] : streams) {
    if (stream.endpointId == endpointId) {
      found.push_back(&stream);
    }
  }
  // The map is ordered by stream index, which says nothing about age. With index 9 as serial 4 and
  // index 3 as serial 5, the map gives 3 first and the sort puts 9 first.
  std::sort(found.begin(), found.end(),
            [](const Stream* a, const Stream* b) { return a->serial < b->serial; });
  std::vector<Standin::SessionFacts> sessions;
  for (const Stream* stream : found) {
    sessions.push_back(FactsOf(*stream));
  }
  return sessions;
}

std::optional<Standin::SessionFacts> SessionTable::Session(const std::string& endpointId,
                                                           const std::string& instanceId) const {
  std::lock_guard<std::mutex> lock(mutex);
  const Stream* stream = FindLocked(endpointId, instanceId);
  if (stream == nullptr) {
    return std::nullopt;
  }
  return FactsOf(*stream);
}

// Searches for itself because FindLocked does not return the map key. The index may be out of date
// once the lock is released, since the stream can end and the server can give its number to
// another.
std::optional<std::uint32_t> SessionTable::IndexOf(const std::string& endpointId,
                                                   const std::string& instanceId) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [index, stream] : streams) {
    if (stream.instanceId == instanceId && stream.endpointId == endpointId) {
      return index;
    }
  }
  return std::nullopt;
}

std::optional<std::string> SessionTable::Binary(std::uint32_t processId) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = binaries.find(processId);
  // An empty entry means that the id names no single program, so it is answered like an unknown
  // one.
  if (found == binaries.end() || found->second.empty()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace Pulse
