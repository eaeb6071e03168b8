#include "simaudio/SimulatedAudioSystem.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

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
  if (endpoint.flow != eRender && endpoint.flow != eCapture) {
    throw std::invalid_argument("simaudio: endpoint " + endpoint.id +
                                " needs the flow eRender or eCapture");
  }
  if (!IsState(endpoint.state)) {
    throw std::invalid_argument("simaudio: endpoint " + endpoint.id + " has no valid state");
  }
  if (!(endpoint.volume >= 0.0f && endpoint.volume <= 1.0f)) {
    throw std::invalid_argument("simaudio: endpoint " + endpoint.id +
                                " needs a volume from 0 to 1");
  }
}

}  // namespace

class SimulatedAudioSystem::DeferredReleases {
 public:
  DeferredReleases() = default;
  DeferredReleases(const DeferredReleases&) = delete;
  DeferredReleases& operator=(const DeferredReleases&) = delete;
  ~DeferredReleases() {
    for (auto* callback : callbacks) {
      callback->Release();
    }
  }
  void Add(std::vector<IAudioEndpointVolumeCallback*> more) {
    callbacks.insert(callbacks.end(), more.begin(), more.end());
  }

 private:
  std::vector<IAudioEndpointVolumeCallback*> callbacks;
};

SimulatedAudioSystem::SimulatedAudioSystem()
    : dispatcher(std::make_unique<Standin::NotificationDispatcher>()) {}

SimulatedAudioSystem::~SimulatedAudioSystem() { player.Stop(); }

// ---- Contents ---------------------------------------------------------------

// Emptying is loading nothing.
void SimulatedAudioSystem::Reset() { Load(Scenario{}); }

void SimulatedAudioSystem::Load(const Scenario& scenario) {
  for (const auto& endpoint : scenario.endpoints) {
    CheckSetup(endpoint);
  }
  {
    std::lock_guard<std::mutex> playerLock(playerMutex);
    player.Stop();
  }
  dispatcher->Flush();
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  ClearLocked(releases);
  for (const auto& endpoint : scenario.endpoints) {
    if (FindOrNull(endpoint.id) != nullptr) {
      throw std::invalid_argument("simaudio: duplicate id " + endpoint.id);
    }
    endpoints.push_back({endpoint});
    FollowStateLocked(endpoints.back(), releases);
  }
  for (const auto& [key, id] : scenario.defaults) {
    const Endpoint* holder = FindOrNull(id);
    if (holder == nullptr || holder->setup.flow != key.first) {
      throw std::invalid_argument("simaudio: a default names no endpoint of its flow: " + id);
    }
    defaults[key] = id;
  }
  timeline = scenario.timeline;
}

void SimulatedAudioSystem::ClearLocked(DeferredReleases& releases) {
  releases.Add(dispatcher->TakeAllVolumeCallbacks());
  endpoints.clear();
  defaults.clear();
  enumeratorOffered = true;
  Standin::ClearInjectedFailures();
  volumeRegistrationsRefused = false;
  endpointRegistrationsRefused = false;
  getDeviceCalls.clear();
  activateCalls.clear();
  setMuteCalls.clear();
  enumeratorCreations = 0;
  setDefaultCalls.clear();
  timeline.clear();
}

void SimulatedAudioSystem::FollowStateLocked(Endpoint& endpoint, DeferredReleases& releases) {
  if (endpoint.setup.state != DEVICE_STATE_ACTIVE) {
    EndActivationLocked(endpoint, releases);
  } else if (endpoint.activation == 0) {
    endpoint.activation = ++lastActivation;
  }
}

void SimulatedAudioSystem::EndActivationLocked(Endpoint& endpoint, DeferredReleases& releases) {
  endpoint.activation = 0;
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
  FollowStateLocked(endpoints.back(), releases);
  dispatcher->PostDeviceAdded(endpoint.id);
}

void SimulatedAudioSystem::RemoveEndpoint(const std::string& id) {
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  EndActivationLocked(Find(id), releases);
  endpoints.erase(std::find_if(endpoints.begin(), endpoints.end(),
                               [&](const Endpoint& endpoint) { return endpoint.setup.id == id; }));
  dispatcher->PostDeviceRemoved(id);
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
  if (endpoint.setup.state == state) {
    return;
  }
  endpoint.setup.state = state;
  FollowStateLocked(endpoint, releases);
  dispatcher->PostStateChange(id, state);
}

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
  const bool same = current == defaults.end() ? !id : (id && *id == current->second);
  if (same) {
    return;
  }
  if (id) {
    defaults[key] = *id;
  } else {
    defaults.erase(current);
  }
  dispatcher->PostDefaultChange(key.first, key.second, id);
}

void SimulatedAudioSystem::SetMuted(const std::string& id, bool muted) {
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  ChangeVolumeLocked(endpoint, muted, endpoint.setup.volume, Standin::kGuidNull);
}

void SimulatedAudioSystem::SetVolume(const std::string& id, float level) {
  if (!(level >= 0.0f && level <= 1.0f)) {
    throw std::invalid_argument("simaudio: a volume is from 0 to 1");
  }
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  ChangeVolumeLocked(endpoint, endpoint.setup.muted, level, Standin::kGuidNull);
}

void SimulatedAudioSystem::ChangeVolumeLocked(Endpoint& endpoint, bool muted, float level,
                                              const GUID& eventContext) {
  if (endpoint.setup.muted == muted && endpoint.setup.volume == level) {
    return;
  }
  endpoint.setup.muted = muted;
  endpoint.setup.volume = level;
  dispatcher->PostVolumeChange(endpoint.setup.id, muted, level, eventContext);
}

void SimulatedAudioSystem::SetEndpointVolumeOffered(const std::string& id, bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  Find(id).setup.endpointVolume = offered;
}

void SimulatedAudioSystem::InvalidateInterfaces(const std::string& id) {
  DeferredReleases releases;
  std::lock_guard<std::mutex> lock(mutex);
  Endpoint& endpoint = Find(id);
  EndActivationLocked(endpoint, releases);
  FollowStateLocked(endpoint, releases);
}

// ---- Failure switches -------------------------------------------------------

void SimulatedAudioSystem::SetEnumeratorOffered(bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  enumeratorOffered = offered;
}

void SimulatedAudioSystem::SetPropertyStoreOffered(const std::string& id, bool offered) {
  std::lock_guard<std::mutex> lock(mutex);
  Find(id).propertyStoreOffered = offered;
}

void SimulatedAudioSystem::SetVolumeRegistrationsRefused(bool refused) {
  std::lock_guard<std::mutex> lock(mutex);
  volumeRegistrationsRefused = refused;
}

void SimulatedAudioSystem::SetOperationFailure(Standin::PlatformOperation operation,
                                               HRESULT error) {
  Standin::SetInjectedFailure(operation, error);
}

void SimulatedAudioSystem::SetEndpointRegistrationsRefused(bool refused) {
  std::lock_guard<std::mutex> lock(mutex);
  endpointRegistrationsRefused = refused;
}

// ---- Observation ------------------------------------------------------------

bool SimulatedAudioSystem::HasEndpoint(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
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

bool SimulatedAudioSystem::CreateEnumerator() {
  std::lock_guard<std::mutex> lock(mutex);
  ++enumeratorCreations;
  return enumeratorOffered;
}

std::vector<std::string> SimulatedAudioSystem::EndpointIds(EDataFlow flow, DWORD stateMask) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> ids;
  for (const auto& endpoint : endpoints) {
    if ((flow == eAll || endpoint.setup.flow == flow) && (endpoint.setup.state & stateMask) != 0) {
      ids.push_back(endpoint.setup.id);
    }
  }
  return ids;
}

bool SimulatedAudioSystem::OpenEndpoint(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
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
  return endpoint != nullptr && activation != 0 && endpoint->activation == activation;
}

std::optional<Standin::VolumeState> SimulatedAudioSystem::Volume(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  const Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return std::nullopt;
  }
  return Standin::VolumeState{endpoint->setup.muted, endpoint->setup.volume};
}

HRESULT SimulatedAudioSystem::SetMute(const std::string& id, bool muted, const GUID& eventContext) {
  std::lock_guard<std::mutex> lock(mutex);
  ++setMuteCalls[id];
  Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    return Standin::kDeviceInvalidated;
  }
  if (endpoint->setup.muted == muted) {
    return S_FALSE;
  }
  ChangeVolumeLocked(*endpoint, muted, endpoint->setup.volume, eventContext);
  return S_OK;
}

HRESULT SimulatedAudioSystem::SetLevel(const std::string& id, float level,
                                       const GUID& eventContext) {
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

std::optional<std::string> SimulatedAudioSystem::DefaultEndpoint(EDataFlow flow, ERole role) {
  return Default(flow, role);
}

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

void SimulatedAudioSystem::HostLinkRegistered() {
  std::lock_guard<std::mutex> playerLock(playerMutex);
  std::vector<TimelineStep> steps;
  {
    std::lock_guard<std::mutex> lock(mutex);
    steps = std::exchange(timeline, {});
  }
  if (!steps.empty()) {
    player.Start(*this, std::move(steps));
  }
}

void SimulatedAudioSystem::HostLinkClosed() {
  std::lock_guard<std::mutex> playerLock(playerMutex);
  player.Stop();
}

// ---- Lookup -------------------------------------------------------------------

SimulatedAudioSystem::Endpoint* SimulatedAudioSystem::FindOrNull(const std::string& id) {
  auto found = std::find_if(endpoints.begin(), endpoints.end(),
                            [&](const Endpoint& endpoint) { return endpoint.setup.id == id; });
  return found == endpoints.end() ? nullptr : &*found;
}

SimulatedAudioSystem::Endpoint& SimulatedAudioSystem::Find(const std::string& id) {
  Endpoint* endpoint = FindOrNull(id);
  if (endpoint == nullptr) {
    throw std::invalid_argument("simaudio: no endpoint has the id " + id);
  }
  return *endpoint;
}

const SimulatedAudioSystem::Endpoint& SimulatedAudioSystem::Find(const std::string& id) const {
  return const_cast<SimulatedAudioSystem*>(this)->Find(id);
}

}  // namespace SimAudio
