#include "Sources/actions/BaseMuteAction.h"

#include <fmt/format.h>

#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/holds/HardMute.h"
#include "Sources/settings/AppListRequest.h"
#include "Sources/settings/DeviceListRequest.h"
#include "Sources/sounds/FeedbackSound.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

BaseMuteAction::BaseMuteAction(ESDConnectionManager* connectionManager, const std::string& action,
                               const std::string& context)
    : ESDActionWithExternalState<MuteActionSettings>(connectionManager, action, context) {}

// Destroys the group first, then the binding, which unregisters its
// subscriptions before the rest of the action goes.
BaseMuteAction::~BaseMuteAction() = default;

std::shared_ptr<asio::io_context> BaseMuteAction::IoContext() const {
  return GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
}

void BaseMuteAction::SendToPlugin(const nlohmann::json& payload) {
  HUSHKEY_CHECK_THREAD(ioThread);
  HandleDeviceListRequest(*this, payload);
  HandleAppListRequest(*this, payload);  // any key's page may ask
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

void BaseMuteAction::UseSharedState(std::shared_ptr<RememberedLevels> levels,
                                    std::shared_ptr<const StartPhase> start) {
  rememberedLevels = std::move(levels);
  startPhase = std::move(start);
}

RememberedLevels& BaseMuteAction::Levels() {
  if (!rememberedLevels) {
    rememberedLevels = std::make_shared<RememberedLevels>();
  }
  return *rememberedLevels;
}

HoldLedger& BaseMuteAction::Ledger() {
  if (!holdLedger) {
    holdLedger = std::make_shared<HoldLedger>();
  }
  return *holdLedger;
}

bool BaseMuteAction::ApplyLevel(const std::string& id, HoldLedger::Level level) {
  switch (level) {
    case HoldLedger::Level::Take:
      return TakeLevel(Levels(), id);
    case HoldLedger::Level::GiveBack:
      // Under a hold, whose end may take the level again, the level is lent:
      // the host's copy keeps it until the last hold on `id` has ended.
      return Ledger().IsHeld(id) ? LendLevelBack(Levels(), id) : GiveLevelBack(Levels(), id);
    case HoldLedger::Level::Keep:
      break;
  }
  return false;
}

void BaseMuteAction::HearChange(const std::string& id, bool muted) {
  ApplyLevel(id, Ledger().Heard(id, muted));
}

void BaseMuteAction::HearGroupChange(bool muted) {
  for (const std::string& id : TargetEndpoints()) {
    try {
      if (Ledger().IsHeld(id) && ReadEndpointMuted(id) == muted) {
        HearChange(id, muted);
      }
    } catch (const device_error& error) {
      LogDeviceError("a held member's change was not recorded", error);
    }
  }
}

void BaseMuteAction::EndpointVolumeDidChange(const VolumeState& state) {
  const std::string id = GetRealDeviceId();
  // Only a change that still reads so is one: a late echo of a change that a
  // hold made before another hold's is not.
  try {
    if (Ledger().IsHeld(id) && ReadEndpointMuted(id) == state.isMuted) {
      ApplyLevel(id, Ledger().Notified(id, state.isMuted));
    }
  } catch (const device_error& error) {
    LogDeviceError("a held endpoint's change was not recorded", error);
  }
  VolumeStateDidChange(state);
}

bool BaseMuteAction::FollowWithLevel(const std::string& id, bool mute) {
  if (!HardMutes()) {
    return false;
  }
  if (mute) {
    return TakeLevel(Levels(), id);
  }
  // Under a hold the level is lent, as in ApplyLevel.
  return Ledger().IsHeld(id) ? LendLevelBack(Levels(), id) : GiveLevelBack(Levels(), id);
}

void BaseMuteAction::SettingsDidChange(const MuteActionSettings& oldSettings,
                                       const MuteActionSettings& newSettings) {
  HUSHKEY_CHECK_THREAD(ioThread);
  playFeedbackSounds = newSettings.feedbackSounds;
  if (HardMutes()) {
    Levels().NeedStoredLevels();  // what a plug-in that ran before took
  }
  if (oldSettings.deviceID == newSettings.deviceID &&
      oldSettings.deviceIDs == newSettings.deviceIDs) {
    return;
  }
  if (newSettings.TargetsGroup()) {
    // The single endpoint's binding ends; its late notifications are stale.
    binding.StopFollowingDefaults();
    binding.Unbind();
    binding.SetEndpointId("");
    BindGroup();
    return;
  }
  group.reset();
  binding.SetEndpointId(MapSpecialDeviceId(newSettings.deviceID));
  WatchDevices();
  RealDeviceDidChange();
  if (binding.RealDeviceId() == newSettings.deviceID) {
    // A concrete endpoint: an earlier default-change subscription stays, and
    // its notifications no longer match the setting.
    return;
  }
  FollowDefaults();
}

void BaseMuteAction::BindGroup() {
  // The old group goes first, so that only one of them shows the key.
  group.reset();
  // The group belongs to this action and calls back on the I/O thread only,
  // so the plain pointer cannot outlive the action.
  EndpointGroup::Hooks hooks;
  hooks.alert = [this] { ShowAlert(); };
  hooks.takesArrival = [this](const std::string& id) { return GroupMemberArrived(id); };
  group = EndpointGroup::Create(
      currentSettings.TargetIds(), IoContext(), GetContext(),
      [this](std::optional<bool> isMuted) { GroupStateDidChange(isMuted); }, std::move(hooks));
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
    MuteStateDidChange(ReadEndpointMuted(GetRealDeviceId()));
  }
}

void BaseMuteAction::RealDeviceDidChange() {
  try {
    binding.Bind();
  } catch (const device_error&) {
    ShowUnavailable();
    return;
  }
  AlertOnDeviceError([this] { ShowEndpointState(); });
}

void BaseMuteAction::ShowEndpointState() {
  MuteStateDidChange(ReadEndpointMuted(GetRealDeviceId()));
}

// Every fresh activation takes the key's own face back.
void BaseMuteAction::EndpointBound() {
  if (showsUnavailable) {
    showsUnavailable = false;
    ShowOwnFace();
  }
}

void BaseMuteAction::RetryFailedBinding() {
  if (!binding.BindingFailed() || disappeared) {
    return;
  }
  binding.Bind();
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
  if (binding.IsAlive()) {
    AlertOnDeviceError([this] { ShowEndpointState(); });
    return;
  }
  // Not bound, or the activation died unnoticed (across sleep, say).
  RealDeviceDidChange();
}

void BaseMuteAction::OnWillAppear() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (disappeared) {
    disappeared = false;
    BindAgain();
  }
  if (group) {
    ShowGroupState();
  } else {
    ShowCurrentState();
  }
  if (!hasAppeared) {
    hasAppeared = true;
    if (MutesOnStart() && !(startPhase && startPhase->IsOver())) {
      MuteTargetUnasked("at start");
    }
  }
}

void BaseMuteAction::MuteTargetUnasked(const char* occasion) {
  // No sound: nobody pressed the key.
  try {
    bool changed = false;
    std::size_t failed = 0;
    if (group) {
      const auto outcome = group->SetMuted(true, HardMutes() ? &Levels() : nullptr);
      changed = outcome.changed;
      failed = outcome.failedMembers;
      HearGroupChange(true);
    } else {
      const std::string id = GetRealDeviceId();
      if (!ReadEndpointMuted(id)) {
        SetEndpointFlag(id, true);
        changed = true;
      }
      changed = FollowWithLevel(id, true) || changed;
      // Also where it found the flag so: a hold's end must not unmute it.
      HearChange(id, true);
    }
    ESDLog::Write(
        __FILE__,
        fmt::format("Action {}: {} {}, as its settings ask{}", GetContext(),
                    changed ? "muted its devices" : "found its devices muted already", occasion,
                    failed > 0 ? fmt::format(" ({} left as they are)", failed) : ""));
  } catch (const device_error& error) {
    ESDLog::Write(__FILE__, fmt::format("Action {}: could not mute its devices {} ({})",
                                        GetContext(), occasion, error.Description()));
  }
}

void BaseMuteAction::WillDisappear() {
  HUSHKEY_CHECK_THREAD(ioThread);
  // Out of sight the key needs no notifications: it shows the truth again
  // when it reappears. Notifications already posted are dropped as stale.
  disappeared = true;
  DropBindings();
}

void BaseMuteAction::DropBindings() {
  binding.Unbind();
  binding.StopFollowingDefaults();
  group.reset();
  binding.StopWatchingDevices();
}

void BaseMuteAction::SystemDidWakeUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (disappeared) {
    // A settings change out of sight binds the key (a group has no liveness
    // probe at reappearance), and that binding may have died across the
    // sleep: it goes, and the key binds and reads afresh when it reappears.
    DropBindings();
    return;
  }
  BindAfterWake();
  EndHoldsAtWake();
  if (MutesOnStart()) {
    MuteTargetUnasked("after the system woke");
  }
}

void BaseMuteAction::BindAfterWake() {
  if (group) {
    // The members' interfaces may have died across the sleep: bind them
    // afresh, which also shows the group's state.
    BindGroup();
    return;
  }
  const std::string mapped = MapSpecialDeviceId(currentSettings.deviceID);
  if (mapped != currentSettings.deviceID && mapped != binding.RealDeviceId()) {
    // The default changed while the notifications slept.
    binding.SetEndpointId(mapped);
    RealDeviceDidChange();
    return;
  }
  ShowCurrentState();
}

void BaseMuteAction::BindAgain() {
  // A settings change carried by the "willAppear" itself has bound the key.
  if (binding.IsBound() || group) {
    return;
  }
  if (currentSettings.TargetsGroup()) {
    BindGroup();
    return;
  }
  const std::string mapped = MapSpecialDeviceId(currentSettings.deviceID);
  if (mapped != currentSettings.deviceID) {
    binding.SetEndpointId(mapped);  // the default may have changed while out of sight
    FollowDefaults();
  }
  WatchDevices();
  try {
    binding.Bind();
  } catch (const device_error&) {
    ShowUnavailable();
  }
}

std::vector<std::string> BaseMuteAction::TargetEndpoints() const {
  return group ? group->MemberIds() : std::vector<std::string>{GetRealDeviceId()};
}

bool BaseMuteAction::ReadTargetMuteState(const std::string& id) {
  return IsGroup(id) ? group->ReadMuted() : ReadEndpointMuted(id);
}

bool BaseMuteAction::ReadEndpointMuted(const std::string& id) {
  return binding.IsBoundTo(id) ? binding.ReadMuted() : ReadMuteState(id);
}

void BaseMuteAction::SetEndpointFlag(const std::string& id, bool mute) {
  if (binding.IsBoundTo(id)) {
    binding.SetMuted(mute);
  } else if (mute) {
    MuteEndpoint(id);
  } else {
    UnmuteEndpoint(id);
  }
}

bool BaseMuteAction::SetEndpointMuted(const std::string& id, bool muted) {
  // A group's members that have the flag already are left alone by the group.
  if (!IsGroup(id) && ReadEndpointMuted(id) == muted) {
    // Set all the same: a read that has not yet heard of another program's
    // change must not swallow the press, and setting the flag the endpoint
    // has changes nothing. The key found its state already so: no sound, and
    // a failure of the request is no alert.
    try {
      SetEndpointFlag(id, muted);
    } catch (const device_error& error) {
      ESDLog::Write(__FILE__, fmt::format("Setting the flag that {} already read as {} failed: {}",
                                          id, muted ? "muted" : "live", error.Description()));
    }
    // A hard mute still takes a level left up (or gives one back) when the
    // flag is as asked already.
    const bool levelChanged = FollowWithLevel(id, muted);
    HearChange(id, muted);  // a press: it stands over any hold, also where it changed nothing
    if (!levelChanged) {
      return false;
    }
    if (FeedbackSoundsEnabled()) {
      PlaySoundFor(muted);
    }
    return true;
  }
  return ChangeEndpoint(id, muted);
}

bool BaseMuteAction::ChangeEndpoint(const std::string& id, bool mute) {
  if (IsGroup(id)) {
    const bool changed = GroupPressDone(group->SetMuted(mute, HardMutes() ? &Levels() : nullptr));
    HearGroupChange(mute);
    return changed;
  }
  SetEndpointFlag(id, mute);
  FollowWithLevel(id, mute);
  HearChange(id, mute);
  if (FeedbackSoundsEnabled()) {
    PlaySoundFor(mute);
  }
  return true;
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

void BaseMuteAction::DefaultEndpointDidChange(AudioDeviceDirection direction, AudioDeviceRole role,
                                              const std::string& id) {
  if (SpecialDeviceIdFor(direction, role) != currentSettings.deviceID) {
    return;
  }
  ESDLog::Write(__FILE__, fmt::format("Special device change: old device: '{}' - new device: '{}'",
                                      GetRealDeviceId(), id));
  if (id == GetRealDeviceId()) {
    ESDLog::Write(
        __FILE__,
        fmt::format("Default default change for context {} didn't actually change", GetContext()));
    return;
  }
  binding.SetEndpointId(id);
  ESDLog::Write(__FILE__, fmt::format("Invoking RealDeviceDidChange from callback for context {}",
                                      GetContext()));
  // A default that cannot be bound (the last endpoint of its kind is gone)
  // shows the unavailable face until a usable one returns.
  RealDeviceDidChange();
}

void BaseMuteAction::BoundEndpointNeedsRebinding() {
  if (disappeared) {
    return;  // it binds afresh when it reappears
  }
  // Gone or not active: the unavailable face. Back or new: bound afresh.
  RealDeviceDidChange();
}

// Without these subscriptions the key goes on: it shows and switches its
// endpoint, but hears of no default or device change until a settings change
// subscribes again.
void BaseMuteAction::FollowDefaults() {
  try {
    binding.FollowDefaults();
  } catch (const device_error& error) {
    LogDeviceError("following the default device failed", error);
  }
}

void BaseMuteAction::WatchDevices() {
  try {
    binding.WatchDevices();
  } catch (const device_error& error) {
    LogDeviceError("watching the devices failed", error);
  }
}

void BaseMuteAction::LogDeviceError(const char* what, const device_error& error) const {
  ESDLog::Write(__FILE__,
                fmt::format("Action {}: {}: {}", GetContext(), what, error.Description()));
}

void BaseMuteAction::OnKeyUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  AlertOnDeviceError([this] {
    RetryFailedBinding();
    DoAction();
  });
}
