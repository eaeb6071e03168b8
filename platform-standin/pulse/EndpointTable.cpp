/*
 * Turns the audio server's reports into endpoint records and into queued notifications of what
 * changed. Apply, Remove, KeepOnly, ApplyDefaults and LoseServer compare under the mutex, post to
 * the dispatcher, and deliver after unlocking; card, context and acknowledgement updates post
 * nothing. Helpers ending in Locked expect the caller to hold the mutex. An endpoint that goes
 * keeps its record and its place in the order, and loses only its index entry and pending state.
 * Apply the endpoints before the defaults, since a default resolves only to a present endpoint.
 */
#include "pulse/EndpointTable.h"

#include <pulse/def.h>

#include <algorithm>

#include "runtime/KnownGuids.h"
#include "runtime/NotificationDispatcher.h"

namespace Pulse {
namespace {

constexpr ERole kRoles[] = {eConsole, eMultimedia, eCommunications};

// The volume arithmetic here is done in place of libpulse's pa_cvolume_max,
// pa_cvolume_valid and pa_cvolume_equal, with their results, so that the
// table needs only libpulse's headers (the backend loads the library).
bool IsValid(const pa_cvolume& volume) {
  // The channel count is checked first because it bounds the loop below and max_element in
  // LoudestChannel; a larger count would read past the array.
  if (volume.channels == 0 || volume.channels > PA_CHANNELS_MAX) {
    return false;
  }
  for (unsigned channel = 0; channel < volume.channels; ++channel) {
    if (!PA_VOLUME_IS_VALID(volume.values[channel])) {
      return false;
    }
  }
  return true;
}

pa_volume_t LoudestChannel(const pa_cvolume& volume) {
  if (!IsValid(volume)) {
    return PA_VOLUME_MUTED;
  }
  return *std::max_element(volume.values, volume.values + volume.channels);
}

// The loudest channel as a share of the server's normal (100 %) volume.
float LevelOf(const pa_cvolume& volume) {
  // A volume without channels reads as full level; without this test LoudestChannel would find it
  // invalid and the result would be 0.
  if (volume.channels == 0) {
    return 1.0f;
  }
  // Channels at 32768 and 65536 give 65536 / 65536 = 1.0. An amplified channel at 98304 gives 1.5,
  // which the clamp brings down to 1.0.
  const float level =
      static_cast<float>(LoudestChannel(volume)) / static_cast<float>(PA_VOLUME_NORM);
  return std::clamp(level, 0.0f, 1.0f);
}

// An invalid volume equals nothing, not even an identical copy, so Apply counts a repeated report
// of one as a change.
bool SameVolume(const pa_cvolume& a, const pa_cvolume& b) {
  if (a.channels != b.channels || !IsValid(a) || !IsValid(b)) {
    return false;
  }
  return std::equal(a.values, a.values + a.channels, b.values);
}

bool IsPlaceholder(const std::string& name) { return name.rfind("@DEFAULT_", 0) == 0; }

// Declared before an update's lock, so that what the update queued is
// delivered once the lock has been released (on the updating thread, the
// main loop's, when the dispatcher delivers by poster).
class DeliverAfterUpdate {
 public:
  explicit DeliverAfterUpdate(Standin::NotificationDispatcher& dispatcher)
      : dispatcher(dispatcher) {}
  ~DeliverAfterUpdate() { dispatcher.DeliverQueued(); }
  DeliverAfterUpdate(const DeliverAfterUpdate&) = delete;
  DeliverAfterUpdate& operator=(const DeliverAfterUpdate&) = delete;

 private:
  Standin::NotificationDispatcher& dispatcher;
};

}  // namespace

// The dispatcher is held by reference, so it must outlive the table.
EndpointTable::EndpointTable(Standin::NotificationDispatcher& dispatcher)
    : dispatcher(dispatcher) {}

void EndpointTable::Apply(const EndpointInfo& info) {
  const DeliverAfterUpdate deliver(dispatcher);
  std::lock_guard<std::mutex> lock(mutex);
  auto [entry, inserted] = endpoints.try_emplace(info.name);
  Endpoint& endpoint = entry->second;
  if (inserted) {
    order.push_back(info.name);
  }
  // These comparisons must come before the assignments below, which overwrite the old state. They
  // use the server's last reported values, not the acknowledged ones.
  const bool wasPresent = !inserted && endpoint.present;
  const bool volumeChanged =
      wasPresent && (endpoint.muted != info.muted || !SameVolume(endpoint.volume, info.volume));
  const bool descriptionChanged = wasPresent && endpoint.description != info.description;
  const bool portChanged =
      wasPresent && endpoint.activePortDescription != info.activePortDescription;

  // Uses the old flow and index, so it must run before both are overwritten. If a name moves from
  // index 3 to 7, the entry for 3 goes here, and a late Remove for 3 then finds nothing instead of
  // marking the endpoint gone.
  if (wasPresent && endpoint.index != info.index) {
    names.erase({endpoint.flow, endpoint.index});
  }
  endpoint.flow = info.flow;
  endpoint.present = true;
  endpoint.index = info.index;
  endpoint.description = info.description;
  endpoint.activePortDescription = info.activePortDescription;
  endpoint.card = info.card;
  endpoint.muted = info.muted;
  endpoint.volume = info.volume;
  // A fresh report supersedes what was acknowledged, so Volume returns to the server's values.
  endpoint.acknowledgedMuted.reset();
  endpoint.acknowledgedVolume.reset();
  names[{info.flow, info.index}] = info.name;

  if (inserted) {
    // Nothing can be registered yet on an endpoint never seen before.
    dispatcher.PostDeviceAdded(info.name);
    return;
  }
  if (!wasPresent) {
    dispatcher.PostStateChange(info.name, DEVICE_STATE_ACTIVE);
    // Registrations kept from before (across a server restart, say) learn the
    // state they missed.
    PostVolumeLocked(info.name, endpoint);
    return;
  }
  if (descriptionChanged) {
    dispatcher.PostPropertyChange(info.name, Standin::kDeviceFriendlyNameKey);
  }
  // Facts takes the description from the active port, or from the endpoint when the port has none,
  // so a change of either may alter it. A changed endpoint description therefore posts both keys.
  if (descriptionChanged || portChanged) {
    dispatcher.PostPropertyChange(info.name, Standin::kDeviceDescriptionKey);
  }
  if (volumeChanged) {
    PostVolumeLocked(info.name, endpoint);
  }
}

void EndpointTable::PostVolumeLocked(const std::string& name, const Endpoint& endpoint) {
  GUID context = Standin::kGuidNull;
  // A context is used once: the first volume notification takes it and later ones carry the null
  // GUID.
  if (auto expected = expectedContexts.find(name); expected != expectedContexts.end()) {
    context = expected->second;
    expectedContexts.erase(expected);
  }
  dispatcher.PostVolumeChange(name, endpoint.muted, LevelOf(endpoint.volume), context);
}

void EndpointTable::Remove(EDataFlow flow, std::uint32_t index) {
  const DeliverAfterUpdate deliver(dispatcher);
  std::lock_guard<std::mutex> lock(mutex);
  auto found = names.find({flow, index});
  if (found == names.end()) {
    return;
  }
  // This must be a copy: GoneLocked erases the map entry that holds the string and still uses the
  // name afterwards.
  const std::string name = found->second;
  GoneLocked(name, endpoints.at(name));
}

void EndpointTable::KeepOnly(EDataFlow flow, const std::set<std::string>& kept) {
  const DeliverAfterUpdate deliver(dispatcher);
  std::lock_guard<std::mutex> lock(mutex);
  // GoneLocked only alters the record and never erases it from this map, so the iteration stays
  // valid.
  for (auto& [name, endpoint] : endpoints) {
    if (endpoint.flow == flow && endpoint.present && kept.count(name) == 0) {
      GoneLocked(name, endpoint);
    }
  }
}

void EndpointTable::GoneLocked(const std::string& name, Endpoint& endpoint) {
  names.erase({endpoint.flow, endpoint.index});
  endpoint.present = false;
  endpoint.acknowledgedMuted.reset();
  endpoint.acknowledgedVolume.reset();
  // Drops a context still waiting, so that it is not attached to the volume notification sent when
  // the endpoint returns.
  expectedContexts.erase(name);
  dispatcher.PostStateChange(name, DEVICE_STATE_NOTPRESENT);
  dispatcher.PostDeviceRemoved(name);
}

void EndpointTable::ApplyCard(std::uint32_t index, std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(mutex);
  cards[index] = std::move(name);
}

void EndpointTable::RemoveCard(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  cards.erase(index);
}

void EndpointTable::KeepOnlyCards(const std::set<std::uint32_t>& indexes) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto card = cards.begin(); card != cards.end();) {
    card = indexes.count(card->first) != 0 ? std::next(card) : cards.erase(card);
  }
}

void EndpointTable::ApplyDefaults(const std::optional<std::string>& sink,
                                  const std::optional<std::string>& source) {
  const DeliverAfterUpdate deliver(dispatcher);
  std::lock_guard<std::mutex> lock(mutex);
  AnnounceDefaultLocked(eRender, ResolveDefaultLocked(eRender, sink));
  AnnounceDefaultLocked(eCapture, ResolveDefaultLocked(eCapture, source));
}

std::optional<std::string> EndpointTable::ResolveDefaultLocked(
    EDataFlow flow, const std::optional<std::string>& name) const {
  if (!name || name->empty() || IsPlaceholder(*name)) {
    return std::nullopt;
  }
  auto found = endpoints.find(*name);
  // A sink's name given as the source default counts as none, as does a name not yet applied.
  if (found == endpoints.end() || !found->second.present || found->second.flow != flow) {
    return std::nullopt;
  }
  return name;
}

void EndpointTable::AnnounceDefaultLocked(EDataFlow flow, std::optional<std::string> id) {
  std::optional<std::string>& announced = defaults[flow == eRender ? 0 : 1];
  // Compares with the last announced value, so repeating a default posts nothing, while a move
  // from "speakers" to "headset" posts three changes, one per role.
  if (announced == id) {
    return;
  }
  announced = std::move(id);
  for (ERole role : kRoles) {
    dispatcher.PostDefaultChange(flow, role, announced);
  }
}

void EndpointTable::LoseServer() {
  const DeliverAfterUpdate deliver(dispatcher);
  std::lock_guard<std::mutex> lock(mutex);
  // The records stay, so after a reconnect Apply sees a known name and announces it as active
  // again rather than added.
  for (auto& [name, endpoint] : endpoints) {
    if (endpoint.present) {
      GoneLocked(name, endpoint);
    }
  }
  cards.clear();
  AnnounceDefaultLocked(eRender, std::nullopt);
  AnnounceDefaultLocked(eCapture, std::nullopt);
}

void EndpointTable::ExpectChange(const std::string& name, const GUID& eventContext) {
  std::lock_guard<std::mutex> lock(mutex);
  // A second call before the notification replaces the first context.
  expectedContexts[name] = eventContext;
}

void EndpointTable::Acknowledge(const std::string& name, std::optional<bool> muted,
                                std::optional<pa_cvolume> volume) {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = endpoints.find(name);
  if (found == endpoints.end() || !found->second.present) {
    return;
  }
  if (muted) {
    // Kept beside the reported flag, not written over it: otherwise the next Apply would see no
    // difference and post no notification.
    found->second.acknowledgedMuted = muted;
  }
  if (volume) {
    found->second.acknowledgedVolume = volume;
  }
}

std::vector<std::string> EndpointTable::Ids(EDataFlow flow, DWORD stateMask) const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> ids;
  for (const auto& name : order) {
    const Endpoint& endpoint = endpoints.at(name);
    // Only two states occur, so a mask of just DEVICE_STATE_DISABLED or DEVICE_STATE_UNPLUGGED
    // yields an empty list.
    const DWORD state = endpoint.present ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
    if ((flow == eAll || endpoint.flow == flow) && (state & stateMask) != 0) {
      ids.push_back(name);
    }
  }
  return ids;
}

bool EndpointTable::Knows(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  return endpoints.count(name) != 0;
}

bool EndpointTable::IsPresent(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = endpoints.find(name);
  return found != endpoints.end() && found->second.present;
}

std::optional<EDataFlow> EndpointTable::FlowOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = endpoints.find(name);
  if (found == endpoints.end()) {
    return std::nullopt;
  }
  return found->second.flow;
}

std::optional<Standin::EndpointFacts> EndpointTable::Facts(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = endpoints.find(name);
  // Only a name never seen gives nullopt; an endpoint that has gone still answers with its last
  // known names.
  if (found == endpoints.end()) {
    return std::nullopt;
  }
  const Endpoint& endpoint = found->second;
  Standin::EndpointFacts facts;
  facts.flow = endpoint.flow;
  facts.state = endpoint.present ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
  facts.friendlyName = endpoint.description;
  if (auto card = cards.find(endpoint.card); card != cards.end()) {
    facts.interfaceName = card->second;
  }
  facts.description =
      endpoint.activePortDescription ? endpoint.activePortDescription : endpoint.description;
  return facts;
}

std::optional<PresentVolume> EndpointTable::Volume(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = endpoints.find(name);
  if (found == endpoints.end() || !found->second.present) {
    return std::nullopt;
  }
  const Endpoint& endpoint = found->second;
  // Flag and volume fall back separately: with only a mute acknowledged, the level still comes
  // from the last report.
  const pa_cvolume& volume = endpoint.acknowledgedVolume.value_or(endpoint.volume);
  return PresentVolume{endpoint.flow, endpoint.acknowledgedMuted.value_or(endpoint.muted),
                       LevelOf(volume), volume};
}

std::optional<std::string> EndpointTable::IdOfIndex(EDataFlow flow, std::uint32_t index) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = names.find({flow, index});
  if (found == names.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> EndpointTable::Default(EDataFlow flow) const {
  std::lock_guard<std::mutex> lock(mutex);
  // Remove and KeepOnly leave this value alone, so it can name an absent endpoint until
  // ApplyDefaults or LoseServer runs.
  return defaults[flow == eRender ? 0 : 1];
}

}  // namespace Pulse
