#include "Sources/BaseMuteAction.h"

#include <fmt/format.h>

#include "Sources/CoalescingMailbox.h"
#include "Sources/DeviceListRequest.h"
#include "Sources/FeedbackSound.h"
#include "Sources/PostWhileAlive.h"
#include "Sources/SpecialDeviceIds.h"
#include "Sources/UnavailableKeyImage.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

BaseMuteAction::BaseMuteAction(ESDConnectionManager* connectionManager, const std::string& action,
                               const std::string& context)
    : ESDActionWithExternalState<MuteActionSettings>(connectionManager, action, context) {}

// Destroys the device-change and default-change subscriptions first, then the
// mute subscription, which unregisters them before the rest of the action goes.
BaseMuteAction::~BaseMuteAction() = default;

void BaseMuteAction::SendToPlugin(const nlohmann::json& payload) {
  HandleDeviceListRequest(*this, payload);
  // The settings page's try-out button: {"event":"playSound","sound":"mute"}
  // plays that sound as the key's settings say, even with sounds off.
  const auto member = [&payload](const char* name) {
    const auto found = payload.is_object() ? payload.find(name) : payload.end();
    return found != payload.end() && found->is_string() ? found->get<std::string>() : "";
  };
  if (member("event") != "playSound") {
    return;
  }
  const std::string sound = member("sound");
  if (sound == "mute" || sound == "unmute") {
    PlaySoundFor(sound == "mute");
  }
}

bool BaseMuteAction::FeedbackSoundsEnabled() const { return playFeedbackSounds; }

void BaseMuteAction::SettingsDidChange(const MuteActionSettings& oldSettings,
                                       const MuteActionSettings& newSettings) {
  playFeedbackSounds = newSettings.feedbackSounds;
  if (oldSettings.deviceID == newSettings.deviceID &&
      oldSettings.deviceIDs == newSettings.deviceIDs) {
    return;
  }
  if (newSettings.TargetsGroup()) {
    // The single endpoint's binding ends; its late notifications are stale.
    defaultChangeSubscription.reset();
    muteSubscription.reset();
    boundControl.reset();
    ++bindingGeneration;
    realDeviceId.clear();
    BindGroup();
    return;
  }
  group.reset();
  realDeviceId = MapSpecialDeviceId(newSettings.deviceID);
  if (!deviceChangeSubscription) {
    SubscribeToDevices();
  }
  RealDeviceDidChange();
  if (realDeviceId == newSettings.deviceID) {
    // A concrete endpoint: an earlier default-change subscription stays, and
    // its notifications no longer match the setting.
    return;
  }
  SubscribeToDefaults();
}

void BaseMuteAction::SubscribeToDefaults() {
  auto ioContext = GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
  std::weak_ptr<BaseMuteAction> weakThis = weak_from_this();
  // Called on the audio layer's notification thread.
  defaultChangeSubscription =
      SubscribeToDefaultChanges([ioContext, weakThis](AudioDeviceDirection direction,
                                                      AudioDeviceRole role, const std::string& id) {
        PostWhileAlive(ioContext, weakThis, [direction, role, id](BaseMuteAction& action) {
          action.DefaultDeviceDidChange(direction, role, id);
        });
      });
}

void BaseMuteAction::BindGroup() {
  // The old group goes first, so that only one of them shows the key.
  group.reset();
  auto ioContext = GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
  // The group belongs to this action and calls back on the I/O thread only,
  // so the plain pointer cannot outlive the action.
  group =
      EndpointGroup::Create(currentSettings.TargetIds(), std::move(ioContext), GetContext(),
                            [this](std::optional<bool> isMuted) { GroupStateDidChange(isMuted); });
}

void BaseMuteAction::GroupStateDidChange(std::optional<bool> isMuted) {
  if (!isMuted) {
    ShowUnavailable();  // no member is active
    return;
  }
  if (showsUnavailable) {
    showsUnavailable = false;
    ShowOwnFace();  // a member is back
  }
  MuteStateDidChange(*isMuted);
}

void BaseMuteAction::ShowGroupState() { group->ShowAfresh(); }

void BaseMuteAction::ShowTargetStateAfresh() {
  if (group) {
    ShowGroupState();
  } else {
    MuteStateDidChange(ReadEndpointMuted(realDeviceId));
  }
}

void BaseMuteAction::SubscribeToDevices() {
  auto ioContext = GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
  std::weak_ptr<BaseMuteAction> weakThis = weak_from_this();
  // Called on the audio layer's notification thread.
  deviceChangeSubscription =
      SubscribeToDeviceChanges([ioContext, weakThis](const DeviceChange& change) {
        PostWhileAlive(ioContext, weakThis,
                       [change](BaseMuteAction& action) { action.DeviceDidChange(change); });
      });
}

void BaseMuteAction::RealDeviceDidChange() {
  try {
    SubscribeToBoundEndpoint();
  } catch (const device_error&) {
    ShowUnavailable();
    return;
  }
  AlertOnDeviceError([this] { ShowEndpointState(); });
}

void BaseMuteAction::ShowEndpointState() { MuteStateDidChange(ReadEndpointMuted(realDeviceId)); }

void BaseMuteAction::SubscribeToBoundEndpoint() {
  // The old binding goes first: a key that cannot be bound any more must not
  // go on showing another endpoint's state, and its notifications are stale.
  const uint64_t generation = ++bindingGeneration;
  muteSubscription.reset();
  boundControl.reset();
  auto ioContext = GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
  std::weak_ptr<BaseMuteAction> weakThis = weak_from_this();
  bindingFailed = true;
  auto control = EndpointVolumeControl::Open(realDeviceId);
  auto mailbox = std::make_shared<CoalescingMailbox<std::optional<VolumeState>>>();
  muteSubscription = control->SubscribeToVolumeChanges(
      // Called on the audio layer's notification thread: keeps the newest
      // state and queues one task for the I/O thread while none waits.
      [ioContext, weakThis, generation, mailbox](const VolumeState& state) {
        if (mailbox->Update([&state](std::optional<VolumeState>& pending) { pending = state; })) {
          PostWhileAlive(ioContext, weakThis, [generation, mailbox](BaseMuteAction& action) {
            if (const auto latest = mailbox->Take()) {
              action.VolumeNotificationArrived(generation, *latest);
            }
          });
        }
      });
  boundControl = std::move(control);
  if (showsUnavailable) {
    showsUnavailable = false;
    ShowOwnFace();
  }
  bindingFailed = false;
}

void BaseMuteAction::RetryFailedBinding() {
  if (!bindingFailed || disappeared) {
    return;
  }
  SubscribeToBoundEndpoint();
  ShowEndpointState();
}

void BaseMuteAction::ShowUnavailable() {
  if (showsUnavailable) {
    return;
  }
  showsUnavailable = true;
  ShowUnavailableFace();
}

void BaseMuteAction::ShowUnavailableFace() { SetImage(UnavailableKeyImage(), 0, -1); }

void BaseMuteAction::ShowOwnFace() { SetImage("", 0, -1); }

void BaseMuteAction::ShowCurrentState() {
  if (boundControl) {
    bool alive = false;
    try {
      boundControl->ReadMuteState();
      alive = true;
    } catch (const device_error&) {
      // The activation died unnoticed (across sleep, say): bind afresh.
    }
    if (alive) {
      AlertOnDeviceError([this] { ShowEndpointState(); });
      return;
    }
  }
  RealDeviceDidChange();
}

void BaseMuteAction::OnWillAppear() {
  if (disappeared) {
    disappeared = false;
    BindAgain();
  }
  if (group) {
    ShowGroupState();
  } else {
    ShowCurrentState();
  }
}

void BaseMuteAction::WillDisappear() {
  // Out of sight the key needs no notifications: it shows the truth again
  // when it reappears. Notifications already posted are dropped as stale.
  disappeared = true;
  ++bindingGeneration;
  muteSubscription.reset();
  boundControl.reset();
  defaultChangeSubscription.reset();
  group.reset();
  deviceChangeSubscription.reset();
}

void BaseMuteAction::SystemDidWakeUp() {
  if (disappeared) {
    return;  // it reads everything afresh when it reappears
  }
  if (group) {
    // The members' interfaces may have died across the sleep: bind them
    // afresh, which also shows the group's state.
    BindGroup();
    return;
  }
  const std::string mapped = MapSpecialDeviceId(currentSettings.deviceID);
  if (mapped != currentSettings.deviceID && mapped != realDeviceId) {
    // The default changed while the notifications slept.
    realDeviceId = mapped;
    RealDeviceDidChange();
    return;
  }
  ShowCurrentState();
}

void BaseMuteAction::BindAgain() {
  // A settings change carried by the "willAppear" itself has bound the key.
  if (muteSubscription || group) {
    return;
  }
  if (currentSettings.TargetsGroup()) {
    BindGroup();
    return;
  }
  const std::string mapped = MapSpecialDeviceId(currentSettings.deviceID);
  if (mapped != currentSettings.deviceID) {
    realDeviceId = mapped;  // the default may have changed while out of sight
    SubscribeToDefaults();
  }
  SubscribeToDevices();
  try {
    SubscribeToBoundEndpoint();
  } catch (const device_error&) {
    ShowUnavailable();
  }
}

std::vector<std::string> BaseMuteAction::TargetEndpoints() const {
  return group ? group->MemberIds() : std::vector<std::string>{realDeviceId};
}

bool BaseMuteAction::ReadTargetMuteState(const std::string& id) {
  return IsGroup(id) ? group->ReadMuted() : ReadEndpointMuted(id);
}

// The binding's own activation answers for its endpoint with no cache
// lookup. One that died unnoticed (a driver reloaded across sleep, say) is
// replaced before the call, so that the key hears the change it makes.
bool BaseMuteAction::ReadEndpointMuted(const std::string& id) {
  if (!IsBoundTo(id)) {
    return ReadMuteState(id);
  }
  try {
    return boundControl->ReadMuteState();
  } catch (const endpoint_invalidated_error&) {
    SubscribeToBoundEndpoint();
    return boundControl->ReadMuteState();
  }
}

void BaseMuteAction::SetEndpointFlag(const std::string& id, bool mute) {
  if (!IsBoundTo(id)) {
    if (mute) {
      MuteEndpoint(id);
    } else {
      UnmuteEndpoint(id);
    }
    return;
  }
  try {
    boundControl->SetMuted(mute);
  } catch (const endpoint_invalidated_error&) {
    SubscribeToBoundEndpoint();
    boundControl->SetMuted(mute);
  }
}

bool BaseMuteAction::SetEndpointMuted(const std::string& id, bool muted) {
  if (IsGroup(id)) {
    return GroupPressDone(group->SetMuted(muted));
  }
  if (ReadEndpointMuted(id) == muted) {
    // Set all the same: a read that has not yet heard of another program's
    // change must not swallow the press, and setting the flag the endpoint
    // has changes nothing. The key found its state already so: no sound, and
    // a failure of the request is no alert.
    try {
      SetEndpointFlag(id, muted);
    } catch (const device_error& error) {
      ESDLog::Write(__FILE__, fmt::format("Setting the flag that {} already read as {} failed: {}",
                                          id, muted ? "muted" : "live", error.what()));
    }
    return false;
  }
  ChangeEndpoint(id, muted);
  return true;
}

void BaseMuteAction::ChangeEndpoint(const std::string& id, bool mute) {
  if (IsGroup(id)) {
    GroupPressDone(group->SetMuted(mute));
    return;
  }
  SetEndpointFlag(id, mute);
  if (FeedbackSoundsEnabled()) {
    PlaySoundFor(mute);
  }
}

void BaseMuteAction::PlaySoundFor(bool mute) const {
  PlayFeedbackSound(mute ? FeedbackSound::Mute : FeedbackSound::Unmute,
                    currentSettings.feedbackVolume,
                    mute ? currentSettings.muteSound : currentSettings.unmuteSound);
}

bool BaseMuteAction::GroupPressDone(const EndpointGroup::PressOutcome& outcome) {
  if (outcome.changed && FeedbackSoundsEnabled()) {
    PlaySoundFor(outcome.nowMuted);
  }
  // One alert for the whole press, however many members failed.
  if (outcome.failedMembers > 0) {
    ShowAlert();
  }
  return outcome.changed;
}

void BaseMuteAction::VolumeNotificationArrived(uint64_t generation, const VolumeState& state) {
  if (generation != bindingGeneration) {
    return;  // from an endpoint the key is no longer bound to
  }
  try {
    VolumeStateDidChange(state);
  } catch (...) {
    // Nothing may escape into the I/O loop; the key keeps its last state.
  }
}

void BaseMuteAction::DefaultDeviceDidChange(AudioDeviceDirection direction, AudioDeviceRole role,
                                            const std::string& id) {
  if (SpecialDeviceIdFor(direction, role) != currentSettings.deviceID) {
    return;
  }
  try {
    ESDLog::Write(__FILE__,
                  fmt::format("Special device change: old device: '{}' - new device: '{}'",
                              realDeviceId, id));
    if (id == realDeviceId) {
      ESDLog::Write(__FILE__,
                    fmt::format("Default default change for context {} didn't actually change",
                                GetContext()));
      return;
    }
    realDeviceId = id;
    ESDLog::Write(__FILE__, fmt::format("Invoking RealDeviceDidChange from callback for context {}",
                                        GetContext()));
    // A default that cannot be bound (the last endpoint of its kind is gone)
    // shows the unavailable face until a usable one returns.
    RealDeviceDidChange();
  } catch (...) {
    // Nothing may escape into the I/O loop.
  }
}

void BaseMuteAction::DeviceDidChange(const DeviceChange& change) {
  if (disappeared || change.id != realDeviceId) {
    return;
  }
  try {
    if (boundControl) {
      try {
        boundControl->ReadMuteState();
        return;  // the activation still works: nothing changed for the key
      } catch (const device_error&) {
      }
    }
    // Gone or not active: the unavailable face. Back or new: bound afresh.
    RealDeviceDidChange();
  } catch (...) {
    // Nothing may escape into the I/O loop.
  }
}

void BaseMuteAction::OnKeyUp() {
  AlertOnDeviceError([this] {
    RetryFailedBinding();
    DoAction();
  });
}
