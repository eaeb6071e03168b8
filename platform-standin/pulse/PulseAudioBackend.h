// The stand-in's audio system on a real PulseAudio server (PipeWire's
// pipewire-pulse serves the same protocol), through libpulse on a threaded
// main loop. The mapping of sinks, sources, names and defaults is that of
// EndpointTable.
//
// The server is the one the environment names (PULSE_SERVER and the other
// standard variables), or Options::server; it is never spawned. While none is
// reachable every endpoint operation fails (GetDevice finds nothing, the
// volume calls return errors), and the backend retries the connection every
// Options::reconnectDelay; once connected again it reads the server's state
// afresh and re-delivers it: default changes for every role and a volume
// notification with the current flag to the registrations of each endpoint.
// The loss of a server that had been reached, and its return, each write one
// line for the user's log (runtime/DiagnosticLines.h), on the main-loop thread.
// The server's change events keep the table current, so the defaults and a
// present endpoint's mute flag and level are read from it without a round
// trip, and a change is one request; a change is sent even when the table
// holds that value already.
// Every request to the server waits at most Options::roundTripTimeout; once
// one has run out of time, every later request fails at once until the
// server answers again, so a stalled server costs one bound, not one per call.
// Meanwhile the volume state is not answered from the table either.
//
// Threads: the main-loop thread only reads replies and events into the table;
// it never blocks and never takes its own lock from a callback. Callers'
// requests take the main-loop lock only to issue and to end an operation, and
// wait for the reply on a condition variable of their own. Notifications are
// delivered on the main-loop thread itself, as soon as the change has been
// read into the table and the table's lock released: no other thread is
// woken in between. A callback may register and unregister there; an
// operation that needs the server fails there, as the loop cannot wait for
// itself (Windows, too, asks callbacks not to wait). Every operation may be
// called from any thread except the main-loop thread.
//
//   Pulse::PulseAudioBackend backend({"unix:/tmp/test/native"});
//   backend.WaitUntilConnected(std::chrono::seconds(5));
//   auto ids = backend.EndpointIds(eCapture, DEVICE_STATEMASK_ALL);
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pulse/EndpointTable.h"
#include "pulse/PulseSoundPlayer.h"
#include "pulse/SessionTable.h"
#include "runtime/AudioBackend.h"

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace Standin {
class NotificationDispatcher;
}

namespace Pulse {

class PulseAudioBackend final : public Standin::AudioBackend {
 public:
  struct Options {
    std::string server;  // e.g. "unix:/run/user/1000/pulse/native"; empty: as the environment says
    std::chrono::milliseconds roundTripTimeout{1500};
    std::chrono::milliseconds reconnectDelay{500};
    // How long the constructor waits for the first connection attempt to end.
    std::chrono::milliseconds startupWait{2000};
  };

  PulseAudioBackend();
  explicit PulseAudioBackend(Options options);
  // Stops the main loop, then delivers what is queued and gives back every
  // registration's reference.
  ~PulseAudioBackend() override;
  PulseAudioBackend(const PulseAudioBackend&) = delete;
  PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

  // True while connected to the server and its state has been read.
  bool Connected() const;
  // True while requests reach the server, from the start of the state read:
  // every endpoint operation works then. Endpoints are announced as the read
  // finds them, before it has ended, and whoever hears of one may use it.
  bool Reachable() const;
  // Waits until Connected() or `timeout`; returns Connected().
  bool WaitUntilConnected(std::chrono::milliseconds timeout);
  // Returns once every notification queued before the call has been delivered.
  void Flush();

  // ---- Standin::AudioBackend ----------------------------------------------
  // A server that cannot be reached when the host link comes up is told in
  // the log, as a loss later is (the log's sink exists from then on).
  void HostLinkRegistered() override;
  bool CreateEnumerator() override;
  std::vector<std::string> EndpointIds(EDataFlow flow, DWORD stateMask) override;
  bool OpenEndpoint(const std::string& id) override;
  std::optional<Standin::EndpointFacts> Facts(const std::string& id) override;
  HRESULT ActivateEndpointVolume(const std::string& id, std::uint64_t& activation) override;
  std::optional<Standin::VolumeState> Volume(const std::string& id) override;
  HRESULT SetMute(const std::string& id, bool muted, const GUID& eventContext) override;
  HRESULT SetLevel(const std::string& id, float level, const GUID& eventContext) override;
  HRESULT SetChannelLevel(const std::string& id, UINT channel, float level,
                          const GUID& eventContext) override;
  std::optional<std::string> DefaultEndpoint(EDataFlow flow, ERole role) override;
  HRESULT SetDefaultEndpoint(const std::string& id, ERole role) override;
  // PulseAudio has one default source and one default sink, for every role.
  bool HasCommunicationsRole() const override { return false; }
  HRESULT RegisterVolumeCallback(const std::string& id,
                                 IAudioEndpointVolumeCallback* callback) override;
  HRESULT UnregisterVolumeCallback(const std::string& id,
                                   IAudioEndpointVolumeCallback* callback) override;
  HRESULT RegisterEndpointClient(IMMNotificationClient* client) override;
  HRESULT UnregisterEndpointClient(IMMNotificationClient* client) override;
  // Recording streams (source outputs) as sessions of their source, as
  // SessionTable maps them: the process id, executable and name are the
  // stream's application.process.id, application.process.binary and
  // application.name; streams without a process id are left out. New,
  // changed and ended streams are notified on a thread of the backend's own
  // (not the main loop's), with no lock of libpulse's or the tables' held, so
  // a callback may call back into the backend.
  std::optional<std::vector<Standin::SessionFacts>> Sessions(
      const std::string& endpointId) override;
  // Whether the session table may answer now, after a round trip if needed.
  bool SessionsKnown() override;
  std::optional<Standin::SessionFacts> Session(const std::string& endpointId,
                                               const std::string& instanceId) override;
  HRESULT SetSessionMute(const std::string& endpointId, const std::string& instanceId, bool muted,
                         const GUID& eventContext) override;
  void SessionEnumeratorRequested(const std::string& endpointId) override;
  HRESULT RegisterSessionNotification(const std::string& endpointId,
                                      IAudioSessionNotification* notification) override;
  HRESULT UnregisterSessionNotification(const std::string& endpointId,
                                        IAudioSessionNotification* notification) override;
  HRESULT RegisterSessionEvents(const std::string& endpointId, const std::string& instanceId,
                                IAudioSessionEvents* events) override;
  HRESULT UnregisterSessionEvents(const std::string& endpointId, const std::string& instanceId,
                                  IAudioSessionEvents* events) override;
  // The binary of a process seen with a recording stream, e.g. "voicechat".
  std::optional<std::string> ProcessImagePath(std::uint32_t processId) override;
  // Through a player of its own (pulse/PulseSoundPlayer.h), made at the first
  // sound, on the same server.
  bool PlaySound(Standin::PcmSound sound) override;
  void StopSound() override;

  struct Request;  // one operation on the server (in the source file)

 private:
  using Issue = std::function<pa_operation*(pa_context*, Request*)>;

  // One round trip from a caller's thread: false when not connected, when the
  // server answered with an error, or after the timeout.
  bool RoundTrip(const Issue& issue);
  bool RefreshEndpoint(EDataFlow flow, const std::string& name);
  // The endpoint's volume state, from the table where it is current.
  std::optional<PresentVolume> CurrentVolume(const std::string& id);
  // Sets `id`'s volume to `volume`; `changes` when it differs from `current`.
  HRESULT SendVolume(const std::string& id, const PresentVolume& current, const pa_cvolume& volume,
                     bool changes, const GUID& eventContext);
  bool RefreshEverything();
  // Reads every recording stream into the session table.
  bool RefreshSourceOutputs();

  // Main-loop thread only (or before the loop runs).
  void Connect();
  // Lets go of the context, if there is one (also once the loop has stopped).
  void DropContext();
  void ScheduleReconnect();
  void IssueFromLoop(pa_operation* operation, Request* request);
  void ReadServerState();
  void SetConnected(bool connected);
  void SettleStartup();

  struct Callbacks;  // libpulse's callbacks (in the source file)
  friend struct Callbacks;

  const Options options;
  std::unique_ptr<Standin::NotificationDispatcher> dispatcher;  // before table, which posts to it
  EndpointTable table;
  // The sessions' notifications go through a dispatcher of their own, which
  // delivers on its own thread: their callbacks read the session back, which
  // the main loop could not answer.
  std::unique_ptr<Standin::NotificationDispatcher> sessionDispatcher;  // before sessions
  SessionTable sessions;

  pa_threaded_mainloop* loop = nullptr;
  // Owned by the main loop: touched on its thread, or by others under its lock.
  pa_context* context = nullptr;
  pa_time_event* reconnectTimer = nullptr;
  // The context is ready for requests, from the start of the state read
  // (written on the main-loop thread under its lock; Reachable() reads it
  // without).
  std::atomic<bool> ready{false};
  // A round trip ran out of time and the server has not answered since: every
  // round trip fails at once (written under the main-loop lock, read without).
  std::atomic<bool> unanswered{false};
  // The loss of a server (or its absence when the host link came up) is in
  // the log, its return not yet (main-loop thread, or another under its lock).
  bool lossLogged = false;

  // Connected(): ready and the state read (written on the main-loop thread).
  std::atomic<bool> connected{false};
  // Guards sounds, which is made at the first sound.
  std::mutex soundMutex;
  std::unique_ptr<PulseSoundPlayer> sounds;

  // Guards startupSettled; connectedChanged wakes WaitUntilConnected and the constructor.
  std::mutex startupMutex;
  std::condition_variable connectedChanged;
  bool startupSettled = false;
};

// The process's backend, connected on first use and never destroyed: its
// notifications reach registrations that live until the process exits.
PulseAudioBackend& ProcessBackend();

}  // namespace Pulse
