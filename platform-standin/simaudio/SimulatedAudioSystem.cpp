/*
 * Keeps a set of audio endpoints, with their sessions, volumes and defaults, in memory and lets it
 * be changed from one side while another side answers Windows-style calls about it with HRESULTs
 * and optionals. Both sides meet in the `...Locked` helpers, which change the state while `mutex`
 * is held and post the matching notification to the dispatcher. An endpoint's activation number
 * ties the interfaces handed out to one active period; ending that period disconnects the sessions
 * and withdraws the volume callbacks. Callback references withdrawn this way are released after
 * `mutex` is free again. Where both locks are held together, `playerMutex` is taken first.
 */
#include "simaudio/SimulatedAudioSystem.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "runtime/ComObjects.h"
#include "runtime/EndpointRoles.h"
#include "runtime/KnownGuids.h"
#include "runtime/NotificationDispatcher.h"

namespace SimAudio {
namespace {

bool IsState(DWORD state) {
  return state == DEVICE_STATE_ACTIVE || state == DEVICE_STATE_DISABLED ||
         state == DEVICE_STATE_NOTPRESENT || state == DEVICE_STATE_UNPLUGGED;
}

void CheckSetup(const EndpointSetup& endpoint) {
  if (endpoint.id.empty()) {
    throw std::invalid_argument("simaudio: an endpoint id must not be empty");
  }
  // eAll is rejected as well: it is a filter for queries such as EndpointIds, and an endpoint has
  // exactly one direction.
  if (endpoint.flow != eRender && endpoint.flow != eCapture) {
    throw std::invalid_argument("simaudio: endpoint " + endpoint.id +
                                " needs the flow eRender or eCapture");
  }
  if (!IsState(endpoint.state)) {
    throw std::invalid_argument("simaudio: endpoint " + endpoint.id + " has no valid state");
  }
  // The range is tested in the positive and then negated so that NaN, for which both comparisons
  // are false, is rejected too.
  if (!(endpoint.volume >= 0.0f && endpoint.volume <= 1.0f)) {
    throw std::invalid_argument("simaudio: endpoint " + endpoint.id +
                                " needs a volume from 0 to 1");
  }
}

}  // namespace

// Collects callback references while `mutex` is held and releases them in its destructor. A
// Release can run the client's own code, which may call back into this system and lock `mutex`
// again, so an instance has to be declared before the lock guard: locals are destroyed in reverse
// order, which unlocks first and releases afterwards.
class SimulatedAudioSystem::DeferredReleases {
 public:
  DeferredReleases() = default;
  // A copy would hold the same pointers and release each reference a second time.
  DeferredReleases(const DeferredReleases&) = delete;
  DeferredReleases& operator=(const DeferredReleases&) = delete;
  ~DeferredReleases() {
    for (auto* callback : callbacks) {
      callback->Release();
    }
  }
  // Takes over one reference per pointer and adds none, so the caller must not release them
  // itself.
  void Add(std::vector<IAudioEndpointVolumeCallback*> more) {
    callbacks.insert(callbacks.end(), more.begin(), more.end());
  }

 private:
  std::vector<IAudioEndpointVolumeCallback*> callbacks;
};

SimulatedAudioSystem::SimulatedAudioSystem()
    : dispatcher(std::make_unique<Standin::NotificationDispatcher>()) {}

// The player was started with a reference to this object, so it is stopped here while the members
// still exist.
SimulatedAudioSystem::~SimulatedAudioSystem() { player.Stop(); }

// ---- Contents ---------------------------------------------------------------

// Emptying is loading nothing.
void SimulatedAudioSystem::Reset() { Load(Scenario{}); }

// Replaces the whole contents. The field checks of the endpoints come before any change, so a bad
// flow, state or volume leaves the old contents in place. Duplicate ids, sessions and defaults are
// checked while the new contents are being built, after the old ones are gone.
void SimulatedAudioSystem::Load(const Scenario& scenario) {
  for (const auto& endpoint : scenario.endpoints) {
    CheckSetup(endpoint);
  }
  {
    // The old timeline is stopped before the endpoints it refers to are cleared. The block gives
    // `playerMutex` back before `mutex` is taken below.
    std::lock_guard<std::mutex> playerLock(playerMutex);
    player.Stop();
  }
  // Called without `mutex`, because a listener that is being notified may call a method here that
  // takes this lock.
  dispatcher->Flush();
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  ClearLocked(releases);
  for (const auto& endpoint : scenario.endpoints) {
    // The search covers the endpoints added so far, so of two entries with the same id the second
    // one throws.
    if (FindOrNull(endpoint.id) != nullptr) {
      throw std::invalid_argument("simaudio: duplicate id " + endpoint.id);
    }
    endpoints.push_back({endpoint});
    // Gives each active endpoint its number. With `lastActivation` at 7, two active endpoints get
    // 8 and 9, and a disabled one between them stays at 0.
    FollowStateLocked(endpoints.back(), releases);
  }
  // A scenario's sessions exist from the start, without notifications.
  for (const auto& [id, sessions] : scenario.sessions) {
    Endpoint* endpoint = FindOrNull(id);
    // Sessions belong to an active period, the same rule that StartCapture applies.
    // EndActivationLocked relies on it when it drops them.
    if (endpoint == nullptr || endpoint->setup.state != DEVICE_STATE_ACTIVE) {
      throw std::invalid_argument("simaudio: sessions on an endpoint that is not active: " + id);
    }
    endpoint->sessions = sessions;
  }
  for (const auto& [key, id] : scenario.defaults) {
    const Endpoint* holder = FindOrNull(id);
    // `key.first` is the flow. The state is not looked at, so a default may name an endpoint that
    // is not active.
    if (holder == nullptr || holder->setup.flow != key.first) {
      throw std::invalid_argument("simaudio: a default names no endpoint of its flow: " + id);
    }
    defaults[key] = id;
  }
  // The steps are only stored here; HostLinkRegistered starts them.
  timeline = scenario.timeline;
}

// Brings contents, switches and call counters back to their starting values. `lastActivation` is
// deliberately absent from the list: as it keeps counting, a number handed out before a Load
// cannot match an endpoint loaded afterwards.
void SimulatedAudioSystem::ClearLocked(DeferredReleases& releases) {
  releases.Add(dispatcher->TakeAllVolumeCallbacks());
  endpoints.clear();
  defaults.clear();
  enumeratorOffered = true;
  communicationsRoleOffered = true;
  // Injected failures are kept outside this object, so clearing the members would not reach them.
  Standin::ClearInjectedFailures();
  volumeRegistrationsRefused = false;
  endpointRegistrationsRefused = false;
  getDeviceCalls.clear();
  activateCalls.clear();
  setMuteCalls.clear();
  enumeratorCreations = 0;
  setDefaultCalls.clear();
  sessionsEnumerated.clear();
  timeline.clear();
}

// Brings the activation number in line with the state. An endpoint that is active and already has
// a number keeps it, so interfaces in use stay alive. For example, an active endpoint with number
// 3 that is unplugged goes to 0 and, once active again, gets a new number such as 4.
void SimulatedAudioSystem::FollowStateLocked(Endpoint& endpoint, DeferredReleases& releases) {
  if (endpoint.setup.state != DEVICE_STATE_ACTIVE) {
    EndActivationLocked(endpoint, releases);
  } else if (endpoint.activation == 0) {
    endpoint.activation = ++lastActivation;
  }
}

// Makes every activation number handed out for this endpoint stale, since ActivationAlive accepts
// no 0. The state is left alone, so a caller that keeps an active endpoint has to call
// FollowStateLocked afterwards or the endpoint could not be activated any more.
void SimulatedAudioSystem::EndActivationLocked(Endpoint& endpoint, DeferredReleases& releases) {
  endpoint.activation = 0;
  DisconnectSessionsLocked(endpoint);
  releases.Add(dispatcher->TakeVolumeCallbacks(endpoint.setup.id));
}

// ---- Changes ----------------------------------------------------------------

void SimulatedAudioSystem::AddEndpoint(const EndpointSetup& endpoint) {
  CheckSetup(endpoint);
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  if (FindOrNull(endpoint.id) != nullptr) {
    throw std::invalid_argument("simaudio: duplicate id " + endpoint.id);
  }
  endpoints.push_back({endpoint});
  // Registrations left on the id by an endpoint removed before are dead too.
  EndActivationLocked(endpoints.back(), releases);
  // Must come after EndActivationLocked, which would set the new number back to 0.
  FollowStateLocked(endpoints.back(), releases);
  // Notifications are posted while `mutex` is still held, so changes made by two threads are
  // posted in the order in which they took effect.
  dispatcher->PostDeviceAdded(endpoint.id);
}

// The notifications go out in a fixed order: session disconnects, then the removal of the device,
// then one default change for each role the endpoint held. No other endpoint is chosen as the new
// default.
void SimulatedAudioSystem::RemoveEndpoint(const std::string& id) {
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  EndActivationLocked(Find(id), releases);
  endpoints.erase(std::find_if(endpoints.begin(), endpoints.end(),
                               [&](const Endpoint& endpoint) { return endpoint.setup.id == id; }));
  dispatcher->PostDeviceRemoved(id);
  // The keys are gathered first because ChangeDefaultLocked erases from `defaults`, which would
  // invalidate the iterator of a loop running over it.
  std::vector<DefaultKey> held;
  for (const auto& [key, holder] : defaults) {
    if (holder == id) {
      held.push_back(key);
    }
  }
  for (const auto& key : held) {
    ChangeDefaultLocked(key, std::nullopt);
  }
}

void SimulatedAudioSystem::SetState(const std::string& id, DWORD state) {
  if (!IsState(state)) {
    throw std::invalid_argument("simaudio: not a device state");
  }
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  // Setting the current state again must not end the activation or notify anyone. To renew the
  // interfaces of an endpoint without a state change there is InvalidateInterfaces.
  if (endpoint.setup.state == state) {
    return;
  }
  endpoint.setup.state = state;
  // Runs after the new state is stored, because it decides by that state. Session disconnects are
  // therefore posted before the state change itself.
  FollowStateLocked(endpoint, releases);
  dispatcher->PostStateChange(id, state);
}

// Shared by the three name setters: the member pointer `name` selects the field and `key` is the
// property reported as changed. An unset name and an empty one are different values, so going from
// one to the other counts as a change and is notified.
void SimulatedAudioSystem::ChangeNameLocked(Endpoint& endpoint,
                                            std::optional<std::string> EndpointSetup::*name,
                                            std::optional<std::string> value,
                                            const PROPERTYKEY& key) {
  if (endpoint.setup.*name == value) {
    return;
  }
  endpoint.setup.*name = std::move(value);
  dispatcher->PostPropertyChange(endpoint.setup.id, key);
}

void SimulatedAudioSystem::SetFriendlyName(const std::string& id, std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(mutex);
  ChangeNameLocked(Find(id), &EndpointSetup::friendlyName, std::move(name),
                   Standin::kDeviceFriendlyNameKey);
}

void SimulatedAudioSystem::SetInterfaceName(const std::string& id,
                                            std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(mutex);
  ChangeNameLocked(Find(id), &EndpointSetup::interfaceName, std::move(name),
                   Standin::kInterfaceFriendlyNameKey);
}

void SimulatedAudioSystem::SetDescription(const std::string& id, std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(mutex);
  ChangeNameLocked(Find(id), &EndpointSetup::description, std::move(name),
                   Standin::kDeviceDescriptionKey);
}

// Without an id the default is cleared. An unknown id throws in Find, and an endpoint of the other
// flow is refused, so a key's flow and its holder's flow agree.
void SimulatedAudioSystem::SetDefault(EDataFlow flow, ERole role, std::optional<std::string> id) {
  if ((flow != eRender && flow != eCapture) || !Standin::IsRole(role)) {
    throw std::invalid_argument("simaudio: a default needs eRender or eCapture and a role");
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (id && Find(*id).setup.flow != flow) {
    throw std::invalid_argument("simaudio: " + *id + " is of the other flow");
  }
  ChangeDefaultLocked({flow, role}, std::move(id));
}

void SimulatedAudioSystem::ChangeDefaultLocked(const DefaultKey& key,
                                               std::optional<std::string> id) {
  auto current = defaults.find(key);
  // Without an entry, only a missing id means no change; with one, only the same id does. So no
  // entry and no id is the same, "a" and "a" is the same, while "a" and no id goes on to erase.
  const bool same = current == defaults.end() ? !id : (id && *id == current->second);
  if (same) {
    return;
  }
  if (id) {
    defaults[key] = *id;
  } else {
    // `current` points to an entry here: with no id and no entry the method has already returned.
    defaults.erase(current);
  }
  dispatcher->PostDefaultChange(key.first, key.second, id);
}

void SimulatedAudioSystem::SetMuted(const std::string& id, bool muted) {
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  // The volume is passed on unchanged, so only the mute flag can differ. The null GUID stands
  // where SetMute passes on the event context of its caller.
  ChangeVolumeLocked(endpoint, muted, endpoint.setup.volume, Standin::kGuidNull);
}

void SimulatedAudioSystem::SetVolume(const std::string& id, float level) {
  // Written so that NaN fails as well. SetLevel answers the same range error with E_INVALIDARG
  // instead of an exception.
  if (!(level >= 0.0f && level <= 1.0f)) {
    throw std::invalid_argument("simaudio: a volume is from 0 to 1");
  }
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  ChangeVolumeLocked(endpoint, endpoint.setup.muted, level, Standin::kGuidNull);
}

// A master level keeps the balance between the channels, as the server's
// volume does: all channels scale so that the loudest is `level` (channels
// that are all 0 all become `level`).
void SimulatedAudioSystem::ChangeVolumeLocked(Endpoint& endpoint, bool muted, float level,
                                              const GUID& eventContext) {
  // Nothing is posted when both values are already in place, so repeating a setting stays silent.
  if (endpoint.setup.muted == muted && endpoint.setup.volume == level) {
    return;
  }
  // A pure mute change leaves the channels alone, and an endpoint without channel levels of its
  // own has only its master volume.
  if (!endpoint.channels.empty() && endpoint.setup.volume != level) {
    const float loudest = *std::max_element(endpoint.channels.begin(), endpoint.channels.end());
    for (float& channel : endpoint.channels) {
      // Channels 0.5 and 1.0 set to level 0.5 become 0.25 and 0.5. The test for 0 also keeps the
      // division from being done with a zero divisor.
      channel = loudest > 0.0f ? channel * level / loudest : level;
    }
  }
  endpoint.setup.muted = muted;
  endpoint.setup.volume = level;
  dispatcher->PostVolumeChange(endpoint.setup.id, muted, level, eventContext);
}

// Stores new channel levels and derives the master volume from them. `channels` must not be empty,
// since the result of max_element is dereferenced at once; SetChannelVolumes rejects an empty list
// and SetChannelLevel starts from at least one entry. There is no test for equal values, so each
// call posts a notification.
void SimulatedAudioSystem::ChangeChannelsLocked(Endpoint& endpoint, std::vector<float> channels,
                                                const GUID& eventContext) {
  // Has to be read before the next statement moves the vector away.
  const float loudest = *std::max_element(channels.begin(), channels.end());
  endpoint.channels = std::move(channels);
  // Single channels may be above 1 but the master volume stays within 0 to 1: channels 0.4 and 1.5
  // give the volume 1.0, while the second channel keeps its 1.5.
  endpoint.setup.volume = std::min(loudest, 1.0f);
  dispatcher->PostVolumeChange(endpoint.setup.id, endpoint.setup.muted, endpoint.setup.volume,
                               eventContext);
}

void SimulatedAudioSystem::SetChannelVolumes(const std::string& id,
                                             const std::vector<float>& levels) {
  // Levels above 1 are allowed here, unlike in SetVolume. The negated comparison catches NaN
  // together with negative levels, and infinity needs a test of its own.
  if (levels.empty() || std::any_of(levels.begin(), levels.end(), [](float level) {
        return !(level >= 0.0f) || std::isinf(level);
      })) {
    throw std::invalid_argument("simaudio: channel volumes are one or more levels from 0");
  }
  std::lock_guard<std::mutex> lock(mutex);
  ChangeChannelsLocked(Find(id), levels, Standin::kGuidNull);
}

std::vector<float> SimulatedAudioSystem::ChannelVolumes(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  const Endpoint& endpoint = Find(id);
  // An empty list means that no channel levels were set, and the endpoint then counts as having
  // one channel at the master volume. SetChannelLevel reads it the same way.
  return endpoint.channels.empty() ? std::vector<float>{endpoint.setup.volume} : endpoint.channels;
}

void SimulatedAudioSystem::SetEndpointVolumeOffered(const std::string& id, bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  // Affects later calls of ActivateEndpointVolume; the activation number does not change, so
  // activations already handed out stay alive.
  Find(id).setup.endpointVolume = offered;
}

// Makes the interfaces of an endpoint stale although its state stays the same and no state change
// is posted. An active endpoint with number 4 goes to 0 and then to a new number such as 5, so
// holders of 4 find their activation dead. Its sessions and volume callbacks go too.
void SimulatedAudioSystem::InvalidateInterfaces(const std::string& id) {
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  EndActivationLocked(endpoint, releases);
  FollowStateLocked(endpoint, releases);
}

// ---- Sessions -----------------------------------------------------------------

namespace {

// Both kinds of session listener share one set of methods in the dispatcher and are told apart by
// the prefix of the key. The casts from IUnknown in the posted lambdas depend on this: a listener
// stored under the wrong prefix would be cast to an interface it does not have.
std::string NewSessionKey(const std::string& endpointId) { return "created\n" + endpointId; }
std::string SessionEventsKey(const std::string& endpointId, const std::string& sessionId) {
  return "events\n" + endpointId + "\n" + sessionId;
}

// Copies the values, so the result stays usable after the lock is released and the session is
// gone.
Standin::SessionFacts ToFacts(const SessionSetup& session) {
  Standin::SessionFacts facts;
  facts.instanceId = session.id;
  facts.processId = session.processId;
  facts.executablePath = session.executablePath;
  facts.displayName = session.displayName;
  facts.muted = session.muted;
  return facts;
}

}  // namespace

// The caller must hold `mutex`, and the pointer is good only until the session list changes or the
// lock is released. A missing endpoint and a missing session both give null.
SessionSetup* SimulatedAudioSystem::FindSessionLocked(const std::string& endpointId,
                                                      const std::string& sessionId) {
  Endpoint* endpoint = FindOrNull(endpointId);
  if (endpoint == nullptr) {
    return nullptr;
  }
  for (auto& session : endpoint->sessions) {
    if (session.id == sessionId) {
      return &session;
    }
  }
  return nullptr;
}

void SimulatedAudioSystem::StartCapture(const std::string& endpointId,
                                        const SessionSetup& session) {
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(endpointId);
  if (endpoint.setup.state != DEVICE_STATE_ACTIVE) {
    throw std::invalid_argument("simaudio: endpoint " + endpointId + " is not active");
  }
  if (session.id.empty()) {
    throw std::invalid_argument("simaudio: a session id must not be empty");
  }
  if (FindSessionLocked(endpointId, session.id) != nullptr) {
    throw std::invalid_argument("simaudio: duplicate session id " + session.id);
  }
  endpoint.sessions.push_back(session);
  // The session is added in any case, but its creation is announced only after
  // SessionEnumeratorRequested was called for this endpoint.
  if (sessionsEnumerated.count(endpointId) == 0) {
    return;
  }
  // Each registration receives a session control of its own, as on Windows.
  dispatcher->PostToSessionListeners(
      NewSessionKey(endpointId), [this, endpointId, sessionId = session.id](IUnknown* target) {
        // The ids were captured by value because the lambda may run after StartCapture has
        // returned and its arguments are gone.
        IAudioSessionControl2* control = Standin::NewSessionControl(*this, endpointId, sessionId);
        static_cast<IAudioSessionNotification*>(target)->OnSessionCreated(control);
        // Gives up the reference obtained by creating the control. By the COM rules a listener
        // that keeps the control has added its own during the callback.
        control->Release();
      });
}

void SimulatedAudioSystem::StopCapture(const std::string& endpointId,
                                       const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mutex);
  auto& sessions = Find(endpointId).sessions;
  auto found = std::find_if(sessions.begin(), sessions.end(),
                            [&](const SessionSetup& session) { return session.id == sessionId; });
  if (found == sessions.end()) {
    throw std::invalid_argument("simaudio: no session " + sessionId + " on " + endpointId);
  }
  sessions.erase(found);
  // Posted after the session is erased, so a listener that asks for it on being notified does not
  // find it. The key is built from the arguments, as `found` is no longer valid.
  dispatcher->PostToSessionListeners(SessionEventsKey(endpointId, sessionId), [](IUnknown* target) {
    static_cast<IAudioSessionEvents*>(target)->OnStateChanged(AudioSessionStateExpired);
  });
}

// The events have to be posted before the list is cleared, because the keys need the session ids.
// The reason given is device removal whichever change ended the activation, be it a new state, a
// removal or InvalidateInterfaces.
void SimulatedAudioSystem::DisconnectSessionsLocked(Endpoint& endpoint) {
  for (const auto& session : endpoint.sessions) {
    dispatcher->PostToSessionListeners(
        SessionEventsKey(endpoint.setup.id, session.id), [](IUnknown* target) {
          static_cast<IAudioSessionEvents*>(target)->OnSessionDisconnected(
              DisconnectReasonDeviceRemoval);
        });
  }
  endpoint.sessions.clear();
}

// Does not compare with the old value; both callers do so first, which keeps unchanged settings
// from being notified.
void SimulatedAudioSystem::ChangeSessionMuteLocked(const std::string& endpointId,
                                                   SessionSetup& session, bool muted,
                                                   const GUID& eventContext) {
  session.muted = muted;
  dispatcher->PostToSessionListeners(
      SessionEventsKey(endpointId, session.id), [muted, eventContext](IUnknown* target) {
        // Sessions have a mute flag but no volume of their own here, so the level reported is
        // always 1.0. `eventContext` is the lambda's copy, so its address is valid throughout the
        // callback.
        static_cast<IAudioSessionEvents*>(target)->OnSimpleVolumeChanged(1.0f, muted ? TRUE : FALSE,
                                                                         &eventContext);
      });
}

void SimulatedAudioSystem::SetSessionMuted(const std::string& endpointId,
                                           const std::string& sessionId, bool muted) {
  std::lock_guard<std::mutex> lock(mutex);
  // Called only for its exception, so that an unknown endpoint is reported as such and not as a
  // missing session.
  Find(endpointId);
  SessionSetup* session = FindSessionLocked(endpointId, sessionId);
  if (session == nullptr) {
    throw std::invalid_argument("simaudio: no session " + sessionId + " on " + endpointId);
  }
  if (session->muted != muted) {
    ChangeSessionMuteLocked(endpointId, *session, muted, Standin::kGuidNull);
  }
}

bool SimulatedAudioSystem::SessionMuted(const std::string& endpointId,
                                        const std::string& sessionId) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& session : Find(endpointId).sessions) {
    if (session.id == sessionId) {
      return session.muted;
    }
  }
  throw std::invalid_argument("simaudio: no session " + sessionId + " on " + endpointId);
}

bool SimulatedAudioSystem::HasSession(const std::string& endpointId,
                                      const std::string& sessionId) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto& sessions = Find(endpointId).sessions;
  return std::any_of(sessions.begin(), sessions.end(),
                     [&](const SessionSetup& session) { return session.id == sessionId; });
}

std::size_t SimulatedAudioSystem::SessionNotificationCount(const std::string& endpointId) const {
  // No endpoint is looked up: listeners are counted by key, whether or not the endpoint still
  // exists.
  return dispatcher->SessionListenerCount(NewSessionKey(endpointId));
}

std::size_t SimulatedAudioSystem::SessionEventsCount(const std::string& endpointId,
                                                     const std::string& sessionId) const {
  return dispatcher->SessionListenerCount(SessionEventsKey(endpointId, sessionId));
}

// ---- Failure switches -------------------------------------------------------

void SimulatedAudioSystem::SetEnumeratorOffered(bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  enumeratorOffered = offered;
}

void SimulatedAudioSystem::SetCommunicationsRoleOffered(bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  communicationsRoleOffered = offered;
}

void SimulatedAudioSystem::SetPropertyStoreOffered(const std::string& id, bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  Find(id).propertyStoreOffered = offered;
}

void SimulatedAudioSystem::SetVolumeRegistrationsRefused(bool refused) {
  std::lock_guard<std::mutex> lock(mutex);
  // Consulted when a callback is being registered; registrations made earlier stay in place.
  volumeRegistrationsRefused = refused;
}

void SimulatedAudioSystem::SetOperationFailure(Standin::PlatformOperation operation,
                                               HRESULT error) {
  // Needs no `mutex`, since the failure is not stored in this object. It is dropped by the next
  // Load or Reset.
  Standin::SetInjectedFailure(operation, error);
}

void SimulatedAudioSystem::SetEndpointRegistrationsRefused(bool refused) {
  std::lock_guard<std::mutex> lock(mutex);
  endpointRegistrationsRefused = refused;
}

// ---- Observation ------------------------------------------------------------

bool SimulatedAudioSystem::HasEndpoint(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  // FindOrNull is not const, but it only searches, so casting the const away changes nothing.
  return const_cast<SimulatedAudioSystem*>(this)->FindOrNull(id) != nullptr;
}

bool SimulatedAudioSystem::Muted(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  return Find(id).setup.muted;
}

float SimulatedAudioSystem::Volume(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  return Find(id).setup.volume;
}

std::optional<std::string> SimulatedAudioSystem::Default(EDataFlow flow, ERole role) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = defaults.find({flow, role});
  if (found == defaults.end()) {
    return std::nullopt;
  }
  return found->second;
}

int SimulatedAudioSystem::GetDeviceCalls(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = getDeviceCalls.find(id);
  // An id that was never asked for counts as 0, and looking it up adds no entry. The two counters
  // below work alike.
  return found == getDeviceCalls.end() ? 0 : found->second;
}

int SimulatedAudioSystem::ActivateCalls(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = activateCalls.find(id);
  return found == activateCalls.end() ? 0 : found->second;
}

int SimulatedAudioSystem::SetMuteCalls(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = setMuteCalls.find(id);
  return found == setMuteCalls.end() ? 0 : found->second;
}

int SimulatedAudioSystem::EnumeratorCreations() const {
  std::lock_guard<std::mutex> lock(mutex);
  return enumeratorCreations;
}

std::vector<DefaultEndpointRequest> SimulatedAudioSystem::SetDefaultEndpointCalls() const {
  std::lock_guard<std::mutex> lock(mutex);
  return setDefaultCalls;
}

std::size_t SimulatedAudioSystem::VolumeRegistrationCount(const std::string& id) const {
  return dispatcher->VolumeCallbackCount(id);
}

std::size_t SimulatedAudioSystem::EndpointRegistrationCount() const {
  return dispatcher->EndpointClientCount();
}

void SimulatedAudioSystem::Flush() { dispatcher->Flush(); }

// ---- Standin::AudioBackend ----------------------------------------------------

bool SimulatedAudioSystem::HasCommunicationsRole() const {
  std::lock_guard<std::mutex> lock(mutex);
  return communicationsRoleOffered;
}

bool SimulatedAudioSystem::CreateEnumerator() {
  std::lock_guard<std::mutex> lock(mutex);
  // Counted before the switch is consulted, so refused attempts are included.
  ++enumeratorCreations;
  return enumeratorOffered;
}

std::vector<std::string> SimulatedAudioSystem::EndpointIds(EDataFlow flow, DWORD stateMask) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> ids;
  for (const auto& endpoint : endpoints) {
    // The device states are single bits, so a mask can ask for several at once: active (0x1) and
    // unplugged (0x8) together are 0x9, which passes over a disabled endpoint (0x2). The ids come
    // in the order of `endpoints`.
    if ((flow == eAll || endpoint.setup.flow == flow) && (endpoint.setup.state & stateMask) != 0) {
      ids.push_back(endpoint.setup.id);
    }
  }
  return ids;
}

bool SimulatedAudioSystem::OpenEndpoint(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  // Requests for ids that do not exist are counted too. An endpoint in any state can be opened;
  // being active matters only for ActivateEndpointVolume.
  ++getDeviceCalls[id];
  return FindOrNull(id) != nullptr;
}

std::optional<Standin::EndpointFacts> SimulatedAudioSystem::Facts(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  const Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return std::nullopt;
  }
  Standin::EndpointFacts facts;
  facts.flow = endpoint->setup.flow;
  facts.state = endpoint->setup.state;
  facts.friendlyName = endpoint->setup.friendlyName;
  facts.interfaceName = endpoint->setup.interfaceName;
  facts.description = endpoint->setup.description;
  facts.offersPropertyStore = endpoint->propertyStoreOffered;
  return facts;
}

// `activation` is written only together with S_OK. An endpoint that is not active reports itself
// as invalidated even if it offers no volume interface, because that test comes first.
HRESULT SimulatedAudioSystem::ActivateEndpointVolume(const std::string& id,
                                                     std::uint64_t& activation) {
  std::lock_guard<std::mutex> lock(mutex);
  ++activateCalls[id];
  const Endpoint* endpoint = FindOrNull(id);
  // Like Windows, only an active endpoint can be activated.
  if (endpoint == nullptr || endpoint->activation == 0) {
    return Standin::kDeviceInvalidated;
  }
  if (!endpoint->setup.endpointVolume) {
    return E_NOINTERFACE;
  }
  activation = endpoint->activation;
  return S_OK;
}

bool SimulatedAudioSystem::ActivationAlive(const std::string& id, std::uint64_t activation) {
  std::lock_guard<std::mutex> lock(mutex);
  const Endpoint* endpoint = FindOrNull(id);
  // The test against 0 is needed because an inactive endpoint has the number 0 itself, which would
  // otherwise match. After unplugging and replugging, an old number such as 4 no longer equals the
  // new one, so it stays dead although the endpoint is active.
  return endpoint != nullptr && activation != 0 && endpoint->activation == activation;
}

// On an object that is not const, overload resolution picks this method and not the const one
// returning a float. It reports an unknown id as an empty result, where the other throws.
std::optional<Standin::VolumeState> SimulatedAudioSystem::Volume(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  const Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return std::nullopt;
  }
  return Standin::VolumeState{endpoint->setup.muted, endpoint->setup.volume, endpoint->channels};
}

HRESULT SimulatedAudioSystem::SetMute(const std::string& id, bool muted, const GUID& eventContext) {
  std::lock_guard<std::mutex> lock(mutex);
  ++setMuteCalls[id];
  Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return Standin::kDeviceInvalidated;
  }
  // S_FALSE tells the caller that nothing changed, and no notification follows. The call has been
  // counted all the same.
  if (endpoint->setup.muted == muted) {
    return S_FALSE;
  }
  ChangeVolumeLocked(*endpoint, muted, endpoint->setup.volume, eventContext);
  return S_OK;
}

HRESULT SimulatedAudioSystem::SetLevel(const std::string& id, float level,
                                       const GUID& eventContext) {
  // Tested before the id is looked up, so a bad level on an unknown endpoint gives E_INVALIDARG.
  if (!(level >= 0.0f && level <= 1.0f)) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return Standin::kDeviceInvalidated;
  }
  if (endpoint->setup.volume == level) {
    return S_FALSE;
  }
  ChangeVolumeLocked(*endpoint, endpoint->setup.muted, level, eventContext);
  return S_OK;
}

HRESULT SimulatedAudioSystem::SetChannelLevel(const std::string& id, UINT channel, float level,
                                              const GUID& eventContext) {
  if (!(level >= 0.0f) || std::isinf(level)) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return Standin::kDeviceInvalidated;
  }
  // Works on a copy, so the early returns below leave the endpoint untouched.
  std::vector<float> channels =
      endpoint->channels.empty() ? std::vector<float>{endpoint->setup.volume} : endpoint->channels;
  if (channel >= channels.size()) {
    return E_INVALIDARG;
  }
  if (channels[channel] == level) {
    return S_FALSE;
  }
  // The level of a lone channel is the master level, so an endpoint without channel levels keeps
  // its list empty. A level such as 1.5 does not fit the master range and is stored as a channel
  // below, with the volume becoming 1.0.
  if (channels.size() == 1 && level <= 1.0f) {
    ChangeVolumeLocked(*endpoint, endpoint->setup.muted, level, eventContext);
    return S_OK;
  }
  // The master volume then follows the loudest channel: setting the second of 0.4 and 0.8 to 0.2
  // gives the volume 0.4.
  channels[channel] = level;
  ChangeChannelsLocked(*endpoint, std::move(channels), eventContext);
  return S_OK;
}

std::optional<std::string> SimulatedAudioSystem::DefaultEndpoint(EDataFlow flow, ERole role) {
  // Default locks `mutex` itself, so it must not be held here: std::mutex cannot be locked twice
  // by one thread.
  return Default(flow, role);
}

// The caller names no flow; it is taken from the endpoint. Each request is recorded before it is
// checked, so rejected ones show up in SetDefaultEndpointCalls too. Choosing the present default
// again returns S_OK but posts nothing.
HRESULT SimulatedAudioSystem::SetDefaultEndpoint(const std::string& id, ERole role) {
  std::lock_guard<std::mutex> lock(mutex);
  setDefaultCalls.push_back({id, role});
  if (!Standin::IsRole(role)) {
    return E_INVALIDARG;
  }
  const Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return E_NOTFOUND;
  }
  ChangeDefaultLocked({endpoint->setup.flow, role}, id);
  return S_OK;
}

HRESULT SimulatedAudioSystem::RegisterVolumeCallback(const std::string& id,
                                                     IAudioEndpointVolumeCallback* callback) {
  // Held until the callback is added, so the endpoint cannot be removed between the lookup and the
  // registration, which would leave a callback on an id that is gone.
  std::lock_guard<std::mutex> lock(mutex);
  if (volumeRegistrationsRefused) {
    return E_FAIL;
  }
  if (FindOrNull(id) == nullptr) {
    return Standin::kDeviceInvalidated;
  }
  return dispatcher->AddVolumeCallback(id, callback);
}

HRESULT SimulatedAudioSystem::UnregisterVolumeCallback(const std::string& id,
                                                       IAudioEndpointVolumeCallback* callback) {
  // Left to the dispatcher without looking up the endpoint, as a client may unregister after its
  // endpoint was removed.
  return dispatcher->RemoveVolumeCallback(id, callback);
}

HRESULT SimulatedAudioSystem::RegisterEndpointClient(IMMNotificationClient* client) {
  std::lock_guard<std::mutex> lock(mutex);
  if (endpointRegistrationsRefused) {
    return E_FAIL;
  }
  return dispatcher->AddEndpointClient(client);
}

HRESULT SimulatedAudioSystem::UnregisterEndpointClient(IMMNotificationClient* client) {
  return dispatcher->RemoveEndpointClient(client);
}

// An unknown endpoint gives an empty list, not an empty optional.
std::optional<std::vector<Standin::SessionFacts>> SimulatedAudioSystem::Sessions(
    const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<Standin::SessionFacts> sessions;
  if (Endpoint* endpoint = FindOrNull(endpointId)) {
    for (const auto& session : endpoint->sessions) {
      sessions.push_back(ToFacts(session));
    }
  }
  return sessions;
}

std::optional<Standin::SessionFacts> SimulatedAudioSystem::Session(const std::string& endpointId,
                                                                   const std::string& instanceId) {
  std::lock_guard<std::mutex> lock(mutex);
  const SessionSetup* session = FindSessionLocked(endpointId, instanceId);
  if (session == nullptr) {
    return std::nullopt;
  }
  return ToFacts(*session);
}

HRESULT SimulatedAudioSystem::SetSessionMute(const std::string& endpointId,
                                             const std::string& instanceId, bool muted,
                                             const GUID& eventContext) {
  std::lock_guard<std::mutex> lock(mutex);
  SessionSetup* session = FindSessionLocked(endpointId, instanceId);
  if (session == nullptr) {
    // Covers a missing endpoint and a missing session alike, since FindSessionLocked gives null
    // for both.
    return AUDCLNT_E_DEVICE_INVALIDATED;
  }
  if (session->muted == muted) {
    return S_FALSE;
  }
  ChangeSessionMuteLocked(endpointId, *session, muted, eventContext);
  return S_OK;
}

// Registered by endpoint id and not by activation: neither the existence nor the state of the
// endpoint is checked.
HRESULT SimulatedAudioSystem::RegisterSessionNotification(const std::string& endpointId,
                                                          IAudioSessionNotification* notification) {
  return dispatcher->AddSessionListener(NewSessionKey(endpointId), notification);
}

HRESULT SimulatedAudioSystem::UnregisterSessionNotification(
    const std::string& endpointId, IAudioSessionNotification* notification) {
  return dispatcher->RemoveSessionListener(NewSessionKey(endpointId), notification);
}

HRESULT SimulatedAudioSystem::RegisterSessionEvents(const std::string& endpointId,
                                                    const std::string& instanceId,
                                                    IAudioSessionEvents* events) {
  return dispatcher->AddSessionListener(SessionEventsKey(endpointId, instanceId), events);
}

HRESULT SimulatedAudioSystem::UnregisterSessionEvents(const std::string& endpointId,
                                                      const std::string& instanceId,
                                                      IAudioSessionEvents* events) {
  return dispatcher->RemoveSessionListener(SessionEventsKey(endpointId, instanceId), events);
}

std::optional<std::string> SimulatedAudioSystem::ProcessImagePath(std::uint32_t processId) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& endpoint : endpoints) {
    for (const auto& session : endpoint.sessions) {
      // The first match in endpoint order wins if a process has several sessions. A process
      // without any session here has no known path.
      if (session.processId == processId) {
        return session.executablePath;
      }
    }
  }
  return std::nullopt;
}

void SimulatedAudioSystem::SessionEnumeratorRequested(const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(mutex);
  // The mark belongs to the id and lasts until the contents are cleared, so it also holds after
  // the endpoint was inactive for a while.
  sessionsEnumerated.insert(endpointId);
}

// Starts the loaded timeline once. `playerMutex` is held throughout, so HostLinkClosed cannot run
// between taking the steps and starting them.
void SimulatedAudioSystem::HostLinkRegistered() {
  std::lock_guard<std::mutex> playerLock(playerMutex);
  std::vector<TimelineStep> steps;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Taking the steps out leaves the timeline empty, so a second call finds nothing and does not
    // disturb a running player. `mutex` is free again before the player starts.
    steps = std::exchange(timeline, {});
  }
  if (!steps.empty()) {
    player.Start(*this, std::move(steps));
  }
}

void SimulatedAudioSystem::HostLinkClosed() {
  std::lock_guard<std::mutex> playerLock(playerMutex);
  // The steps were moved out at the start, so registering again replays nothing until another
  // scenario is loaded.
  player.Stop();
}

// ---- Lookup -------------------------------------------------------------------

SimulatedAudioSystem::Endpoint* SimulatedAudioSystem::FindOrNull(const std::string& id) {
  // Does not lock, because its callers already hold `mutex`. The pointer returned must not be used
  // after that lock is released or after endpoints were added or removed.
  auto found = std::find_if(endpoints.begin(), endpoints.end(),
                            [&](const Endpoint& endpoint) { return endpoint.setup.id == id; });
  return found == endpoints.end() ? nullptr : &*found;
}

// The throwing form of the lookup. Methods that return an HRESULT use FindOrNull instead, so that
// they can turn an unknown id into an error code.
SimulatedAudioSystem::Endpoint& SimulatedAudioSystem::Find(const std::string& id) {
  Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    throw std::invalid_argument("simaudio: no endpoint has the id " + id);
  }
  return *endpoint;
}

const SimulatedAudioSystem::Endpoint& SimulatedAudioSystem::Find(const std::string& id) const {
  // The cast only reaches the shared lookup, which changes nothing, and the result is const again.
  return const_cast<SimulatedAudioSystem*>(this)->Find(id);
}

}  // namespace SimAudio
