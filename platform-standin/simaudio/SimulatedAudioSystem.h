// The simulated audio system behind the stand-in's COM objects, and its test
// interface. Tests reach the process's one system through SimAudio::System()
// and drive it the way Windows or another program would.
//
// Notifications are queued in order of the changes and delivered on the
// system's own notification thread, never on the caller's, with no lock held:
// - a change of an endpoint's mute flag or level (through the endpoint-volume
//   interface or by SetMuted/SetVolume here) calls OnNotify of every volume
//   registration on that endpoint with the current mute flag and level;
//   setting the value it already has notifies nothing;
// - a change of a default calls OnDefaultDeviceChanged of every endpoint
//   notification client with the flow, role and new id (null when no endpoint
//   holds the role any more);
// - adding or removing an endpoint, a state change and a name change call
//   OnDeviceAdded, OnDeviceRemoved, OnDeviceStateChanged and
//   OnPropertyValueChanged.
// Flush() waits until everything queued so far has been delivered.
//
// Windows-like rules: Activate gives the endpoint-volume interface only for an
// active endpoint that has one (AUDCLNT_E_DEVICE_INVALIDATED for one that is
// not active, E_NOINTERFACE for one without volume control). When an endpoint
// leaves the active state (removed, disabled, unplugged, not present, or the
// system is reset), every volume interface activated on it so far answers
// AUDCLNT_E_DEVICE_INVALIDATED to every call from then on, also after the
// endpoint is active again, and its registrations receive nothing more; a new
// activation works. Test-interface calls with an unknown id throw
// std::invalid_argument.
//
// Thread-safe: every call may come from any thread, including from inside a
// notification callback (Flush() returns at once there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/AudioBackend.h"
#include "runtime/InjectedFailures.h"
#include "simaudio/Scenario.h"
#include "simaudio/TimelinePlayer.h"

namespace Standin {
class NotificationDispatcher;
}

namespace SimAudio {

// One call of the policy-configuration method.
struct DefaultEndpointRequest {
  std::string id;
  ERole role;
  bool operator==(const DefaultEndpointRequest& other) const {
    return id == other.id && role == other.role;
  }
};

class SimulatedAudioSystem final : public Standin::AudioBackend {
 public:
  SimulatedAudioSystem();  // empty
  ~SimulatedAudioSystem() override;
  SimulatedAudioSystem(const SimulatedAudioSystem&) = delete;
  SimulatedAudioSystem& operator=(const SimulatedAudioSystem&) = delete;

  // ---- Contents, replaced without notifications --------------------------
  // Stops a playing timeline and delivers what is queued, then empties the
  // system: no endpoints, no defaults, no timeline, every failure switch off,
  // every counter 0. Endpoint notification clients stay registered; every
  // volume interface is dead.
  void Reset();
  // Reset, then the scenario's endpoints and defaults (already validated);
  // its timeline plays from the next HostLinkRegistered().
  void Load(const Scenario& scenario);

  // ---- Changes, as Windows or another program makes them (notified) ------
  // Throws std::invalid_argument when the id is empty or already taken.
  void AddEndpoint(const EndpointSetup& endpoint);
  // Also clears (and notifies) every default the endpoint held.
  void RemoveEndpoint(const std::string& id);
  void SetState(const std::string& id, DWORD state);
  void SetFriendlyName(const std::string& id, std::optional<std::string> name);
  void SetInterfaceName(const std::string& id, std::optional<std::string> name);
  void SetDescription(const std::string& id, std::optional<std::string> name);
  // nullopt: no endpoint holds the role. The id must be an endpoint of the flow.
  void SetDefault(EDataFlow flow, ERole role, std::optional<std::string> id);
  void SetMuted(const std::string& id, bool muted);
  // The master level: scales the channels so that the loudest is `level`.
  void SetVolume(const std::string& id, float level);
  // Each channel's level, 0 and up (above 1 amplifies, as PulseAudio can);
  // the endpoint has that many channels from then on.
  void SetChannelVolumes(const std::string& id, const std::vector<float>& levels);
  void SetEndpointVolumeOffered(const std::string& id, bool offered);
  // What a driver reload across sleep does: every volume interface activated
  // on the endpoint so far goes dead, with no notification at all.
  void InvalidateInterfaces(const std::string& id);

  // ---- Sessions: programs recording from an active endpoint ------------
  // A program starts recording: OnSessionCreated on every new-session
  // registration of the endpoint, once a session enumerator has been asked
  // for on it (as Windows requires). Throws std::invalid_argument when the
  // endpoint is not active or the session id is empty or taken.
  void StartCapture(const std::string& endpointId, const SessionSetup& session);
  // The program stops: OnStateChanged(AudioSessionStateExpired) on the
  // session's registrations; every call on its objects answers
  // AUDCLNT_E_DEVICE_INVALIDATED from then on. When the endpoint leaves the
  // active state, each of its sessions ends with OnSessionDisconnected
  // (DisconnectReasonDeviceRemoval) instead.
  void StopCapture(const std::string& endpointId, const std::string& sessionId);
  // The system's mixer changes the session's mute: OnSimpleVolumeChanged.
  void SetSessionMuted(const std::string& endpointId, const std::string& sessionId, bool muted);
  bool SessionMuted(const std::string& endpointId, const std::string& sessionId) const;
  bool HasSession(const std::string& endpointId, const std::string& sessionId) const;
  std::size_t SessionNotificationCount(const std::string& endpointId) const;
  std::size_t SessionEventsCount(const std::string& endpointId, const std::string& sessionId) const;

  // ---- Failure switches --------------------------------------------------
  void SetEnumeratorOffered(bool offered);  // false: CoCreateInstance gives none
  // false: a system like PulseAudio, whose defaults serve every role.
  void SetCommunicationsRoleOffered(bool offered);
  void SetPropertyStoreOffered(const std::string& id, bool offered);
  void SetVolumeRegistrationsRefused(bool refused);    // RegisterControlChangeNotify fails
  void SetEndpointRegistrationsRefused(bool refused);  // RegisterEndpointNotificationCallback fails
  // Every call of `operation` returns `error` at once until it is set to
  // S_OK again or the system is reset (runtime/InjectedFailures.h).
  void SetOperationFailure(Standin::PlatformOperation operation, HRESULT error);

  // ---- Observation -------------------------------------------------------
  bool HasEndpoint(const std::string& id) const;
  bool Muted(const std::string& id) const;
  float Volume(const std::string& id) const;
  std::vector<float> ChannelVolumes(const std::string& id) const;  // one for a mono endpoint
  std::optional<std::string> Default(EDataFlow flow, ERole role) const;
  // Calls since the last Reset(): GetDevice, Activate and SetMute per id
  // (successful or not, SetMute also when the flag is so already),
  // CoCreateInstance of the enumerator, policy SetDefaultEndpoint.
  int GetDeviceCalls(const std::string& id) const;
  int ActivateCalls(const std::string& id) const;
  int SetMuteCalls(const std::string& id) const;
  int EnumeratorCreations() const;
  std::vector<DefaultEndpointRequest> SetDefaultEndpointCalls() const;
  std::size_t VolumeRegistrationCount(const std::string& id) const;
  std::size_t EndpointRegistrationCount() const;
  // Returns once every notification queued before the call has been delivered.
  void Flush();

  // ---- Standin::AudioBackend ----------------------------------------------
  bool CreateEnumerator() override;
  std::vector<std::string> EndpointIds(EDataFlow flow, DWORD stateMask) override;
  bool OpenEndpoint(const std::string& id) override;
  std::optional<Standin::EndpointFacts> Facts(const std::string& id) override;
  HRESULT ActivateEndpointVolume(const std::string& id, std::uint64_t& activation) override;
  bool ActivationAlive(const std::string& id, std::uint64_t activation) override;
  std::optional<Standin::VolumeState> Volume(const std::string& id) override;
  HRESULT SetMute(const std::string& id, bool muted, const GUID& eventContext) override;
  HRESULT SetLevel(const std::string& id, float level, const GUID& eventContext) override;
  HRESULT SetChannelLevel(const std::string& id, UINT channel, float level,
                          const GUID& eventContext) override;
  std::optional<std::string> DefaultEndpoint(EDataFlow flow, ERole role) override;
  HRESULT SetDefaultEndpoint(const std::string& id, ERole role) override;
  bool HasCommunicationsRole() const override;
  HRESULT RegisterVolumeCallback(const std::string& id,
                                 IAudioEndpointVolumeCallback* callback) override;
  HRESULT UnregisterVolumeCallback(const std::string& id,
                                   IAudioEndpointVolumeCallback* callback) override;
  HRESULT RegisterEndpointClient(IMMNotificationClient* client) override;
  std::optional<std::vector<Standin::SessionFacts>> Sessions(
      const std::string& endpointId) override;
  std::optional<Standin::SessionFacts> Session(const std::string& endpointId,
                                               const std::string& instanceId) override;
  HRESULT SetSessionMute(const std::string& endpointId, const std::string& instanceId, bool muted,
                         const GUID& eventContext) override;
  HRESULT RegisterSessionNotification(const std::string& endpointId,
                                      IAudioSessionNotification* notification) override;
  HRESULT UnregisterSessionNotification(const std::string& endpointId,
                                        IAudioSessionNotification* notification) override;
  HRESULT RegisterSessionEvents(const std::string& endpointId, const std::string& instanceId,
                                IAudioSessionEvents* events) override;
  HRESULT UnregisterSessionEvents(const std::string& endpointId, const std::string& instanceId,
                                  IAudioSessionEvents* events) override;
  std::optional<std::string> ProcessImagePath(std::uint32_t processId) override;
  void SessionEnumeratorRequested(const std::string& endpointId) override;
  HRESULT UnregisterEndpointClient(IMMNotificationClient* client) override;
  // Plays the loaded timeline, once per Load.
  void HostLinkRegistered() override;
  // Stops the timeline and joins its thread: the process-wide system is
  // never destroyed, so the player's thread must end here.
  void HostLinkClosed() override;

 private:
  struct Endpoint {
    EndpointSetup setup;
    bool propertyStoreOffered = true;
    // The activation number its live volume interfaces carry; 0 while it is
    // not active.
    std::uint64_t activation = 0;
    std::vector<SessionSetup> sessions = {};  // while active; in creation order
    // Each channel's level; empty for one channel at setup.volume.
    std::vector<float> channels = {};
  };
  // Gives back the references of ended volume registrations when it goes,
  // after the lock taken after it has been let go.
  class DeferredReleases;
  using DefaultKey = std::pair<EDataFlow, ERole>;

  Endpoint& Find(const std::string& id);  // throws std::invalid_argument
  const Endpoint& Find(const std::string& id) const;
  Endpoint* FindOrNull(const std::string& id);
  void ClearLocked(DeferredReleases& releases);
  // Starts a new activation number when the endpoint is active and has none;
  // ends it, with its registrations, when the endpoint is not active.
  void FollowStateLocked(Endpoint& endpoint, DeferredReleases& releases);
  void EndActivationLocked(Endpoint& endpoint, DeferredReleases& releases);
  void ChangeVolumeLocked(Endpoint& endpoint, bool muted, float level, const GUID& eventContext);
  // Sets every channel, and the master level to the loudest (clamped to 1).
  void ChangeChannelsLocked(Endpoint& endpoint, std::vector<float> channels,
                            const GUID& eventContext);
  SessionSetup* FindSessionLocked(const std::string& endpointId, const std::string& sessionId);
  // Ends every session of the endpoint with OnSessionDisconnected.
  void DisconnectSessionsLocked(Endpoint& endpoint);
  void ChangeSessionMuteLocked(const std::string& endpointId, SessionSetup& session, bool muted,
                               const GUID& eventContext);
  void ChangeDefaultLocked(const DefaultKey& key, std::optional<std::string> id);
  void ChangeNameLocked(Endpoint& endpoint, std::optional<std::string> EndpointSetup::*name,
                        std::optional<std::string> value, const PROPERTYKEY& key);

  // Queues and delivers; never calls back while mutex is held by us.
  std::unique_ptr<Standin::NotificationDispatcher> dispatcher;

  // Guards everything below. Notifications are queued while it is held (so
  // they keep the order of the changes) but delivered without it.
  mutable std::mutex mutex;
  std::vector<Endpoint> endpoints;  // enumeration order
  std::map<DefaultKey, std::string> defaults;
  bool enumeratorOffered = true;
  bool communicationsRoleOffered = true;
  bool volumeRegistrationsRefused = false;
  bool endpointRegistrationsRefused = false;
  std::map<std::string, int> getDeviceCalls;
  std::map<std::string, int> activateCalls;
  std::map<std::string, int> setMuteCalls;
  int enumeratorCreations = 0;
  // Never reset, so that no interface of an earlier life comes back.
  std::uint64_t lastActivation = 0;
  std::vector<DefaultEndpointRequest> setDefaultCalls;
  // Endpoints whose session enumerator was asked for since the last Reset():
  // only they report new sessions.
  std::set<std::string> sessionsEnumerated;
  std::vector<TimelineStep> timeline;  // given to the player at most once per Load

  // Serialises starting and stopping the player (host-link thread, tests).
  // Never taken while mutex is held: a step being played takes mutex.
  std::mutex playerMutex;
  // Last: stopped before anything its steps use goes.
  TimelinePlayer player;
};

// The process's system, the one the stand-in's COM objects use; brought up on
// first use (built-in set, or the HUSHKEY_AUDIO_SCENARIO file).
SimulatedAudioSystem& System();

}  // namespace SimAudio
