#include "Sources/targets/EndpointGroup.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "Sources/holds/HardMute.h"
#include "Sources/holds/PressHold.h"
#include "Sources/targets/GroupMembers.h"
#include "Sources/targets/PostWhileAlive.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

std::shared_ptr<EndpointGroup> EndpointGroup::Create(std::vector<std::string> targetIds,
                                                     std::shared_ptr<asio::io_context> ioContext,
                                                     std::string context, ShowCallback show,
                                                     Hooks hooks) {
  std::shared_ptr<EndpointGroup> group(new EndpointGroup(std::move(targetIds), std::move(ioContext),
                                                         std::move(context), std::move(show),
                                                         std::move(hooks)));
  HUSHKEY_CHECK_THREAD(group->ioThread);
  // Without a subscription the group goes on with the members it finds now.
  const auto logFailure = [&group](const char* what, const device_error& error) {
    ESDLog::Write(__FILE__, fmt::format("Action {}: {} failed: {}", group->context, what,
                                        error.Description()));
  };
  if (GroupFollowsADefault(group->targetIds)) {
    try {
      // Called on the audio layer's notification thread.
      group->defaultChangeSubscription = SubscribeToDefaultChanges(
          [ioContext = group->ioContext, weakGroup = std::weak_ptr<EndpointGroup>(group)](
              AudioDeviceDirection, AudioDeviceRole, const std::string&) {
            PostWhileAlive(ioContext, weakGroup,
                           [](EndpointGroup& g) { g.MembersMayHaveChanged(); });
          });
    } catch (const device_error& error) {
      logFailure("following the default device", error);
    }
  }
  try {
    // Called on the audio layer's notification thread.
    group->deviceChangeSubscription = SubscribeToDeviceChanges(
        [ioContext = group->ioContext,
         weakGroup = std::weak_ptr<EndpointGroup>(group)](const DeviceChange& change) {
          PostWhileAlive(ioContext, weakGroup,
                         [id = change.id](EndpointGroup& g) { g.DeviceDidChange(id); });
        });
  } catch (const device_error& error) {
    logFailure("watching the devices", error);
  }
  group->BindMembers();
  group->ShowIfChanged();
  return group;
}

EndpointGroup::EndpointGroup(std::vector<std::string> targetIds,
                             std::shared_ptr<asio::io_context> ioContext, std::string context,
                             ShowCallback show, Hooks hooks)
    : targetIds(std::move(targetIds)),
      ioContext(std::move(ioContext)),
      context(std::move(context)),
      show(std::move(show)),
      hooks(std::move(hooks)) {}

// The retry and the default- and device-change subscriptions go first, then
// the members'.
EndpointGroup::~EndpointGroup() {
  retryTimer.reset();
  deviceChangeSubscription.reset();
  defaultChangeSubscription.reset();
}

void EndpointGroup::BindMembers() {
  for (const std::string& id : ActiveGroupMembers(targetIds)) {
    Bind(id, /*arrival=*/false, /*muteIfLive=*/false);
  }
}

void EndpointGroup::Bind(const std::string& id, bool arrival, bool muteIfLive) {
  HUSHKEY_CHECK_THREAD(ioThread);
  const uint64_t generation = ++generations;
  Member member;
  member.generation = generation;
  try {
    // Called on the audio layer's notification thread: merges the newest
    // flag of each member and queues one task for the I/O thread while none
    // waits.
    member.subscription = SubscribeToMuteChanges(id, [ioContext = ioContext,
                                                      weakGroup = weak_from_this(),
                                                      mailbox = memberChanges, id,
                                                      generation](bool isMuted) {
      if (mailbox->Update([&](MemberChanges& pending) { pending[id] = {generation, isMuted}; })) {
        PostWhileAlive(ioContext, weakGroup,
                       [mailbox](EndpointGroup& g) { g.MembersMuteChanged(mailbox->Take()); });
      }
    });
    member.muted = ReadMuteState(id);
  } catch (const device_error& error) {
    // Cannot be controlled (no volume control, gone again): not a member.
    members.erase(id);
    mutesDue.erase(id);
    ESDLog::Write(__FILE__, fmt::format("Action {}: device '{}' is left out of the group ({})",
                                        context, id, error.Description()));
    return;
  }
  members[id] = std::move(member);
  if (arrival && hooks.takesArrival && hooks.takesArrival(id)) {
    return;
  }
  if (muteIfLive && !members[id].muted) {
    MuteArrival(id);
  }
}

void EndpointGroup::MuteArrival(const std::string& id) {
  // Keeps "every microphone is muted" true for a microphone plugged in
  // while the key says so. No sound: nobody pressed the key.
  Member& member = members.at(id);
  try {
    MuteEndpoint(id);
    member.muted = ReadMuteState(id);
  } catch (const device_error& error) {
    // Still a member, live: the key shows it and hears its changes.
    ESDLog::Write(__FILE__, fmt::format("Action {}: muting the newly connected device '{}' "
                                        "failed, tried again every second: {}",
                                        context, id, error.Description()));
    if (mutesDue.insert(id).second && hooks.alert) {
      hooks.alert();
    }
    ArmRetry();
    return;
  }
  mutesDue.erase(id);
  ESDLog::Write(__FILE__, member.muted
                              ? fmt::format("Action {}: the newly connected device '{}' was "
                                            "muted, as all of the action's devices are",
                                            context, id)
                              : fmt::format("Action {}: the newly connected device '{}' could "
                                            "not be muted, though all of the action's devices "
                                            "are",
                                            context, id));
}

void EndpointGroup::ArmRetry() {
  if (!ioContext || retryTimer) {
    return;  // no I/O loop to retry on, or a retry is armed already
  }
  // Runs on the I/O thread; it holds the group only weakly.
  retryTimer = ESDClock::Current().RunAfter(*ioContext, PressTiming::kRetryInterval,
                                            [weakGroup = weak_from_this()] {
                                              if (const auto group = weakGroup.lock()) {
                                                group->RetryDueMutes();
                                              }
                                            });
}

void EndpointGroup::RetryDueMutes() {
  HUSHKEY_CHECK_THREAD(ioThread);
  retryTimer.reset();
  const std::set<std::string> due = std::exchange(mutesDue, {});
  for (const std::string& id : due) {
    const auto member = members.find(id);
    if (member == members.end()) {
      continue;  // it left: nothing is due any more
    }
    if (hooks.takesArrival && hooks.takesArrival(id)) {
      continue;  // a hold began meanwhile: it takes the member, as an arrival
    }
    try {
      MuteEndpoint(id);
      member->second.muted = ReadMuteState(id);
      ESDLog::Write(__FILE__,
                    fmt::format("Action {}: the newly connected device '{}' was muted at a retry",
                                context, id));
    } catch (const device_error&) {
      // Logged and alerted at its first failure; the retries stay quiet.
      mutesDue.insert(id);
    }
  }
  if (!mutesDue.empty()) {
    ArmRetry();
  }
  ShowIfChanged();
}

void EndpointGroup::MembersMuteChanged(const MemberChanges& changes) {
  HUSHKEY_CHECK_THREAD(ioThread);
  for (const auto& [id, change] : changes) {
    const auto member = members.find(id);
    if (member == members.end() || member->second.generation != change.first) {
      continue;  // from a member that has left, or from an earlier binding of it
    }
    member->second.muted = change.second;
  }
  ShowIfChanged();
}

void EndpointGroup::DeviceDidChange(const std::string& id) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // What the key shows stays until ShowIfChanged, so a member that left and
  // is back is treated as any arrival.
  members.erase(id);
  mutesDue.erase(id);
  MembersMayHaveChanged();
}

void EndpointGroup::MembersMayHaveChanged() {
  HUSHKEY_CHECK_THREAD(ioThread);
  const bool shownMuted = shown && *shown == std::optional<bool>(true);
  const std::vector<std::string> active = ActiveGroupMembers(targetIds);
  const std::set<std::string> stillActive(active.begin(), active.end());
  for (auto member = members.begin(); member != members.end();) {
    if (stillActive.count(member->first)) {
      ++member;
      continue;
    }
    mutesDue.erase(member->first);
    member = members.erase(member);
  }
  for (const std::string& id : active) {
    if (!members.count(id)) {
      Bind(id, /*arrival=*/true, shownMuted);
    }
  }
  ShowIfChanged();
}

void EndpointGroup::ShowIfChanged() {
  HUSHKEY_CHECK_THREAD(ioThread);
  std::optional<bool> state;
  if (!members.empty()) {
    state = std::all_of(members.begin(), members.end(),
                        [](const auto& member) { return member.second.muted; });
  }
  if (shown && *shown == state) {
    return;
  }
  shown = state;
  show(state);
}

void EndpointGroup::ShowAfresh() {
  HUSHKEY_CHECK_THREAD(ioThread);
  for (auto& [id, member] : members) {
    try {
      member.muted = ReadMuteState(id);
    } catch (const device_error& error) {
      // Counted as last read or reported, until a notification or a rebinding.
      ESDLog::Write(__FILE__, fmt::format("Action {}: device '{}' could not be read afresh ({})",
                                          context, id, error.Description()));
    }
  }
  shown.reset();
  ShowIfChanged();
}

bool EndpointGroup::ReadMuted() const {
  HUSHKEY_CHECK_THREAD(ioThread);
  bool anyRead = false;
  for (const auto& member : members) {
    try {
      if (!ReadMuteState(member.first)) {
        return false;
      }
      anyRead = true;
    } catch (const device_error&) {
      // Left out, as a member that is not active.
    }
  }
  if (!anyRead) {
    throw device_not_available_error();
  }
  return true;
}

EndpointGroup::PressOutcome EndpointGroup::SetMuted(bool muted, RememberedLevels* hardMuteLevels) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (members.empty()) {
    throw device_not_available_error();
  }
  mutesDue.clear();  // the press decides every member's flag now
  PressOutcome outcome;
  const auto skip = [this, &outcome](const std::string& id, const device_error& error) {
    ++outcome.failedMembers;
    ESDLog::Write(__FILE__, fmt::format("Action {}: device '{}' was left as it is ({})", context,
                                        id, error.Description()));
  };

  std::vector<std::pair<std::string, bool>> flags;
  for (const auto& member : members) {
    try {
      flags.emplace_back(member.first, ReadMuteState(member.first));
    } catch (const device_error& error) {
      skip(member.first, error);
    }
  }
  outcome.nowMuted = muted;
  for (const auto& [id, flag] : flags) {
    // A member read as already so is asked all the same, as a single key
    // asks: a read that has not yet heard of another program's change must
    // not swallow the press. It changes nothing, so its failure is no alert.
    const bool alreadySo = flag == outcome.nowMuted;
    try {
      if (outcome.nowMuted) {
        MuteEndpoint(id);
      } else {
        UnmuteEndpoint(id);
      }
      outcome.changed = outcome.changed || !alreadySo;
    } catch (const device_error& error) {
      if (!alreadySo) {
        skip(id, error);
        continue;
      }
      ESDLog::Write(__FILE__,
                    fmt::format("Action {}: setting device '{}', already read as {}, "
                                "failed ({})",
                                context, id, flag ? "muted" : "live", error.Description()));
    }
    if (hardMuteLevels != nullptr) {
      try {
        const bool levelChanged =
            outcome.nowMuted ? TakeLevel(*hardMuteLevels, id) : GiveLevelBack(*hardMuteLevels, id);
        outcome.changed = outcome.changed || levelChanged;
      } catch (const device_error& error) {
        skip(id, error);
      }
    }
  }
  return outcome;
}

std::vector<std::string> EndpointGroup::MemberIds() const {
  HUSHKEY_CHECK_THREAD(ioThread);
  std::vector<std::string> ids;
  for (const auto& member : members) {
    ids.push_back(member.first);
  }
  return ids;
}
