// The binding of a key whose target is a group of endpoints (a chosen set, or
// every microphone): one mute subscription per active member, the group's
// state (muted only when every member is muted, unavailable when no member is
// active), a press's effect on every member, and members that come and go.
//
// Threads: a group is made, used and destroyed on the I/O thread only, so
// nothing in it needs a lock (ioThread checks it). The audio layer calls the members' mute
// callbacks and the default- and device-change callbacks on its notification
// threads; they only post to the I/O thread, holding the group weakly, and
// the fan-in of all members' notifications happens there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Sources/holds/RememberedLevels.h"
#include "Sources/targets/CoalescingMailbox.h"
#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "audio/MuteControl.h"
#include "sdk/ESDClock.h"
#include "sdk/ESDWebSocket.h"
#include "sdk/ThreadChecker.h"

class EndpointGroup : public std::enable_shared_from_this<EndpointGroup> {
 public:
  // Shows the group's mute flag on the key, or, for nullopt, that no member
  // can be controlled. Called on the I/O thread when the group's state
  // changes, and once at binding.
  using ShowCallback = std::function<void(std::optional<bool> isMuted)>;
  // What the key adds to the group's handling of members, each called on the
  // I/O thread.
  struct Hooks {
    // "showAlert" on the key: a member that arrived could not be muted.
    std::function<void()> alert;
    // A member that arrived after the binding, bound and read; true when the
    // key took it in (a hold that it joins), and the group then leaves its
    // flag alone.
    std::function<bool(const std::string& id)> takesArrival;
  };

  // What a press did: whether any member's flag was set (to nowMuted), and
  // how many members failed and were skipped.
  struct PressOutcome {
    bool changed = false;
    bool nowMuted = false;
    std::size_t failedMembers = 0;
  };

  // Binds the members that `targetIds` stand for now (see ActiveGroupMembers)
  // and shows the group's state. Without an I/O context the group hears no
  // notifications. `context` names the key in log lines.
  static std::shared_ptr<EndpointGroup> Create(std::vector<std::string> targetIds,
                                               std::shared_ptr<asio::io_context> ioContext,
                                               std::string context, ShowCallback show,
                                               Hooks hooks = {});
  // Unregisters every subscription.
  ~EndpointGroup();
  EndpointGroup(const EndpointGroup&) = delete;
  EndpointGroup& operator=(const EndpointGroup&) = delete;

  // Whether every member reads muted now (members that cannot be read are
  // left out). Throws device_not_available_error when no member can be read.
  bool ReadMuted() const;
  // Gives every member the flag, calling the audio layer only for members
  // that do not have it; a member that fails is skipped and counted. Throws
  // device_not_available_error when there is no member. With `hardMuteLevels`
  // each member's level follows as a hard mute's does (HardMute.h), also for
  // a member whose flag was as asked; a level that changes counts as a change.
  // A press decides the members' flags: arrivals whose mute is still due are
  // no longer muted at a retry.
  PressOutcome SetMuted(bool muted, RememberedLevels* hardMuteLevels = nullptr);

  // Reads every member afresh and shows the group's state, also when it is
  // what was shown last: everything the key shows of the group goes through
  // here or through the notifications, so that a later notification is
  // never taken for what the key already shows.
  void ShowAfresh();

  // The members bound now, in id order.
  std::vector<std::string> MemberIds() const;

 private:
  struct Member {
    std::unique_ptr<Velquist::Audio::VolumeChangeSubscription> subscription;
    uint64_t generation = 0;
    bool muted = false;  // as last read or reported
  };

  EndpointGroup(std::vector<std::string> targetIds, std::shared_ptr<asio::io_context> ioContext,
                std::string context, ShowCallback show, Hooks hooks);

  void BindMembers();
  // Subscribes to and reads one member; one that cannot be controlled is not
  // bound, with one log line. An arrival goes to the key's hook first; while
  // the key shows the group muted a live arrival is muted (MuteArrival).
  void Bind(const std::string& id, bool arrival, bool muteIfLive);
  // Mutes a live member that arrived while every member was muted. A member
  // whose mute fails stays a member: one log line, one alert, and the mute
  // is tried again every retry interval until it works, a press decides or
  // the member leaves.
  void MuteArrival(const std::string& id);
  // Runs on the I/O thread when the retry interval is over.
  void RetryDueMutes();
  void ArmRetry();
  // Each member's newest flag since the last look, with the generation of
  // the binding that reported it.
  using MemberChanges = std::map<std::string, std::pair<uint64_t, bool>>;
  // On the I/O thread, posted by the notification callbacks.
  void MembersMuteChanged(const MemberChanges& changes);
  // An endpoint arrived, left or changed state: a member it names is bound
  // afresh (its interface may be dead), and the members are looked up again.
  void DeviceDidChange(const std::string& id);
  void MembersMayHaveChanged();
  void ShowIfChanged();

  // The I/O thread, bound where the group is made; every member below is
  // touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
  const std::vector<std::string> targetIds;
  const std::shared_ptr<asio::io_context> ioContext;
  const std::string context;
  const ShowCallback show;
  const Hooks hooks;
  std::map<std::string, Member> members;
  // Members that arrived live while the group was muted and whose mute
  // failed; retried by retryTimer.
  std::set<std::string> mutesDue;
  std::unique_ptr<ESDClock::Timer> retryTimer;
  const std::shared_ptr<CoalescingMailbox<MemberChanges>> memberChanges =
      std::make_shared<CoalescingMailbox<MemberChanges>>();
  uint64_t generations = 0;
  // What the key was last shown; nothing before the first showing.
  std::optional<std::optional<bool>> shown;
  std::unique_ptr<Velquist::Audio::DefaultChangeSubscription> defaultChangeSubscription;
  std::unique_ptr<Velquist::Audio::DeviceChangeSubscription> deviceChangeSubscription;
};
