// The base of the mute, unmute and toggle keys and the dial: binds the
// action to one endpoint through its EndpointBinding (a special id follows
// the current default) or, for the keys, to a group of endpoints
// (EndpointGroup), routes each operation to the one or the other, keeps
// what it shows in step with the target's volume state, runs the subclass's
// key-release effect and answers the property inspector's device list.
//
// A key whose target cannot be controlled (an endpoint that is not active, an
// id that names no endpoint, an empty id, no volume control, no default of
// its kind) shows the unavailable face instead of a state. When the endpoint
// becomes active or appears, the key binds afresh (a new activation and
// registration: the old ones die with the endpoint's active state), takes
// its own face back and shows the real state. A wake from sleep re-reads
// every key and binds afresh where the activation died unnoticed. None of
// this changes the endpoint's mute flag.
//
// Threads: the action has one owner, the I/O thread. Its endpoint binding
// (EndpointBinding: realDeviceId, the bound activation and subscriptions,
// the generation) and its group post every notification there, holding the
// action by a weak reference, where they run like every other event; the
// face is the action's own. So no lock guards any of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Sources/holds/EndsHoldsAtWake.h"
#include "Sources/holds/HoldLedger.h"
#include "Sources/holds/RememberedLevels.h"
#include "Sources/plugin/StartPhase.h"
#include "Sources/settings/MuteActionSettings.h"
#include "Sources/targets/EndpointBinding.h"
#include "Sources/targets/EndpointGroup.h"
#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "audio/MuteControl.h"
#include "sdk/ESDActionWithExternalState.h"
#include "sdk/ThreadChecker.h"

class BaseMuteAction : public ESDActionWithExternalState<MuteActionSettings>,
                       public EndpointBinding::Owner,
                       public EndsHoldsAtWake,
                       public std::enable_shared_from_this<BaseMuteAction> {
 public:
  BaseMuteAction(ESDConnectionManager* connectionManager, const std::string& action,
                 const std::string& context);
  ~BaseMuteAction() override;

  void SendToPlugin(const nlohmann::json& payload) override;
  void SettingsDidChange(const MuteActionSettings& oldSettings,
                         const MuteActionSettings& newSettings) override;
  void OnKeyUp() override;
  // Shows the target's state; a key that had disappeared binds again first,
  // without showing it twice.
  void OnWillAppear() override;
  // Drops the key's subscriptions; it keeps its settings and binding id.
  void WillDisappear() override;
  // Re-reads the endpoint (and the default a special id follows) and shows
  // the truth, binding afresh where the activation died during sleep; then
  // ends the holds and, with "muteOnStart", mutes the target.
  void SystemDidWakeUp() override;

  // What the plug-in's keys share: the levels that hard mutes took, and
  // whether the keys it started with are still being placed. A key without
  // them keeps levels of its own and counts as placed at start.
  void UseSharedState(std::shared_ptr<RememberedLevels> levels,
                      std::shared_ptr<const StartPhase> start);
  // The ledger of every key's holds, which hears each change this key makes;
  // a key without one keeps its own.
  void UseHoldLedger(std::shared_ptr<HoldLedger> ledger) { holdLedger = std::move(ledger); }

  // A wake ends the key's running hold (none for a key without press modes).
  void EndHoldsAtWake() override {}

  // Shows a mute flag as the key's state ("setState").
  virtual void MuteStateDidChange(bool isMuted) = 0;
  // Shows the endpoint's state after a notification; the keys show the flag.
  virtual void VolumeStateDidChange(const Velquist::Audio::VolumeState& state) {
    MuteStateDidChange(state.isMuted);
  }
  // The action's effect on the target; raises device_error.
  virtual void DoAction() = 0;
  virtual bool FeedbackSoundsEnabled() const;

 protected:
  // The bound endpoint. While the target is a group it is empty, and the
  // three operations below take the empty id for the whole group.
  std::string GetRealDeviceId() const { return binding.RealDeviceId(); }
  // Whether the key is on the canvas: not since its last "willDisappear".
  bool IsVisible() const { return !disappeared; }
  // Reads the bound endpoint and shows it; raises device_error. The keys
  // read the mute flag only.
  virtual void ShowEndpointState();
  // What a target that cannot be controlled looks like: for a key the
  // bundle's unavailable art, and its own face again once it is back (the
  // state follows at once).
  virtual void ShowUnavailableFace();
  virtual void ShowOwnFace();

  // Whether `id`, as GetRealDeviceId() gives it, stands for the key's group.
  bool IsGroupTarget(const std::string& id) const { return IsGroup(id); }
  // The endpoints that the target stands for now: the group's members, or
  // the bound endpoint.
  std::vector<std::string> TargetEndpoints() const;

  // Shows the target's state as it reads now (for a group through the
  // group, which keeps track of what the key shows). Raises device_error for
  // an endpoint that cannot be read.
  void ShowTargetStateAfresh();

  // Whether `id` is muted; a group is muted when every member is.
  // Raises device_error.
  bool ReadTargetMuteState(const std::string& id);
  // One endpoint's flag, through the binding's activation when `id` is the
  // bound endpoint (a dead activation is bound afresh first). Raise
  // device_error.
  bool ReadEndpointMuted(const std::string& id);
  void SetEndpointFlag(const std::string& id, bool mute);
  // Mutes or unmutes `id`; false, with no sound, when it read as already so
  // (the flag is set all the same). Raises device_error.
  bool SetEndpointMuted(const std::string& id, bool muted);
  // A key whose subscription could not be made (the endpoint, its volume
  // interface or the registration failed) tries again, and shows the
  // endpoint's state, before a key event's effect: it recovers once the
  // platform works again. Raises device_error while it still fails.
  void RetryFailedBinding();
  // Mutes or unmutes `id`, then plays the feedback sound if enabled; whether
  // it changed anything. Raises device_error.
  // On a group these act on every member, with one sound for the press; a
  // member that fails is skipped, the others change, and the key shows
  // "showAlert" once. They raise device_error only when no member is active.
  bool ChangeEndpoint(const std::string& id, bool mute);
  // The mute or unmute sound, at the key's volume, from its file if it names one.
  void PlaySoundFor(bool mute) const;

  // Whether the key's muting takes the level to 0 ("hardMute"), and whether
  // it mutes its target at start and at wake ("muteOnStart"); a dial does
  // neither.
  virtual bool HardMutes() const { return currentSettings.hardMute; }
  virtual bool MutesOnStart() const { return currentSettings.muteOnStart; }
  RememberedLevels& Levels();
  HoldLedger& Ledger();
  // What the holds' ledger asks of `id`'s level; whether it changed.
  // Raises device_error.
  bool ApplyLevel(const std::string& id, HoldLedger::Level level);
  // A hard mute's level beside the flag that `mute` gave `id`: taken to 0
  // when muting, given back when unmuting (see HardMute.h); nothing for a key
  // that does not hard-mute. Whether the level changed. Raises device_error.
  bool FollowWithLevel(const std::string& id, bool mute);
  // A member that arrived in the key's group, bound and read: true when the
  // key took it in (a running hold that it joins), and the group then
  // leaves its flag alone; false lets the group's own rule apply.
  virtual bool GroupMemberArrived(const std::string& /*id*/) { return false; }

  // The actions' one error policy: a device error met by a key's hook shows
  // "showAlert" on the key, and the key keeps its state. Anything else
  // raised by `step` goes on to the caller.
  template <typename Step>
  void AlertOnDeviceError(Step&& step) {
    try {
      step();
    } catch (const Velquist::Audio::device_error& error) {
      LogDeviceError("the device operation failed", error);
      ShowAlert();
    }
  }
  // One log line naming the failed platform call and its HRESULT, e.g.
  // "Action k1: the device operation failed: IAudioEndpointVolume::SetMute
  // returned 0x88890004 (AUDCLNT_E_DEVICE_INVALIDATED)".
  void LogDeviceError(const char* what, const Velquist::Audio::device_error& error) const;

 private:
  // The ledger hears that this key set `id` to `muted`: a change that stands
  // over any hold. Raises device_error.
  void HearChange(const std::string& id, bool muted);
  // The same for every member of the group that reads `muted` now and is held.
  void HearGroupChange(bool muted);
  // The I/O context of the host link, null before it runs.
  std::shared_ptr<asio::io_context> IoContext() const;
  // Binds afresh to realDeviceId and shows its state, or the unavailable
  // face when it cannot be bound.
  void RealDeviceDidChange();
  // The binding's default and device subscriptions; a refusal is logged.
  void FollowDefaults();
  void WatchDevices();
  void BindAgain();
  // Ends the binding, the group and their subscriptions; what they posted
  // is dropped as stale.
  void DropBindings();
  void BindGroup();
  bool IsGroup(const std::string& id) const { return group && id.empty(); }
  // Called by the group on the I/O thread; nullopt: no member is active.
  void GroupStateDidChange(std::optional<bool> isMuted);
  // Reads the group now and shows it: its state, or the unavailable face.
  void ShowGroupState();
  // The sound and the alert of a press on the group; whether it changed anything.
  bool GroupPressDone(const EndpointGroup::PressOutcome& outcome);
  // The wake's part of the binding: re-reads, or binds afresh.
  void BindAfterWake();
  // "muteOnStart": mutes the target without a sound, with one log line that
  // names `occasion` ("at start"); a failure is that line too.
  void MuteTargetUnasked(const char* occasion);
  // Shows the bound endpoint's state as it is now; binds afresh when the
  // binding is missing or its activation has died.
  void ShowCurrentState();
  // The unavailable face, sent once for as long as the key shows it.
  void ShowUnavailable();

  // What the binding reports, on the I/O thread.
  std::shared_ptr<asio::io_context> NotificationContext() const override { return IoContext(); }
  std::weak_ptr<EndpointBinding::Owner> WeakOwner() override { return weak_from_this(); }
  void EndpointBound() override;
  void EndpointVolumeDidChange(const Velquist::Audio::VolumeState& state) override;
  void BoundEndpointNeedsRebinding() override;
  void DefaultEndpointDidChange(Velquist::Audio::AudioDeviceDirection direction,
                                Velquist::Audio::AudioDeviceRole role,
                                const std::string& id) override;

  // realDeviceId, muteSubscription and defaultChangeSubscription are the
  // binding's: it alone writes them, through its operations.
  EndpointBinding binding{*this};
  bool showsUnavailable = false;
  bool playFeedbackSounds = true;
  bool disappeared = false;
  // Set while the target is a group and the key is visible; realDeviceId is
  // empty then and the binding has no activation.
  std::shared_ptr<EndpointGroup> group;
  std::shared_ptr<RememberedLevels> rememberedLevels;
  std::shared_ptr<HoldLedger> holdLedger;
  std::shared_ptr<const StartPhase> startPhase;
  // The key has had its first "willAppear".
  bool hasAppeared = false;
  // The I/O thread, bound at the key's first event; the members above are
  // touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
};
