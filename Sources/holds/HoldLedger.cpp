#include "Sources/holds/HoldLedger.h"

#include <algorithm>

HoldLedger::Holders::const_iterator HoldLedger::Find(const Stack& stack, HoldId hold) {
  return std::find_if(stack.holders.begin(), stack.holders.end(),
                      [hold](const auto& holder) { return holder.first == hold; });
}

void HoldLedger::BeginsOwning(HoldId hold, const std::string& id, Stack& stack, bool muted,
                              bool becameHard) {
  // What the holds must give back is new when the stack begins, or when a
  // hard key's hold makes the level part of it.
  const bool news = stack.holders.empty() || becameHard;
  stack.holders.emplace_back(hold, muted);
  stack.left = muted;
  if (news && observer != nullptr) {
    observer->HoldBegan(id, stack.before, stack.hard);
  }
}

void HoldLedger::StopsOwning(Stacks::iterator stack, Holders::const_iterator holder) {
  stack->second.holders.erase(holder);
  if (stack->second.holders.empty()) {
    const std::string id = stack->first;
    stacks.erase(stack);
    if (observer != nullptr) {
      observer->HoldsEnded(id);
    }
  }
}

void HoldLedger::Drop(Stacks::iterator stack) {
  // Newest first; the stack goes with its last hold.
  for (bool last = false; !last;) {
    last = stack->second.holders.size() == 1;
    StopsOwning(stack, std::prev(stack->second.holders.end()));
  }
}

bool HoldLedger::Took(HoldId hold, const std::string& id, bool before, bool muted, bool hard) {
  auto found = stacks.find(id);
  if (found != stacks.end() && found->second.left != before) {
    // Changed from outside, unheard, since the holds set it: the older
    // holds' claims are void, the change stands.
    Drop(found);
    found = stacks.end();
  }
  if (found == stacks.end()) {
    if (before == muted && !hard) {
      return false;  // nothing changed and nobody else holds it
    }
    found = stacks.emplace(id, Stack{before, {}, before, false, false}).first;
  }
  const bool becameHard = hard && !found->second.hard;
  found->second.hard = found->second.hard || hard;
  BeginsOwning(hold, id, found->second, muted, becameHard);
  return true;
}

HoldLedger::Step HoldLedger::Restoration(HoldId hold, const std::string& id, bool now) {
  const auto found = stacks.find(id);
  if (found == stacks.end()) {
    return {};
  }
  const Stack& stack = found->second;
  const auto holder = Find(stack, hold);
  if (holder == stack.holders.end()) {
    return {};
  }
  if (now != stack.left) {
    return {std::nullopt, Heard(id, now)};  // changed from outside: it stands
  }
  bool wanted = now;  // a hold below the top ends: the top keeps its state
  if (std::next(holder) == stack.holders.end()) {
    wanted = holder == stack.holders.begin() ? stack.before : std::prev(holder)->second;
  }
  Step step;
  if (wanted != now) {
    step.flag = wanted;
  }
  if (stack.hard) {
    const bool last = stack.holders.size() == 1;
    step.level = wanted || (last && stack.liveAtZero) ? Level::Take : Level::GiveBack;
  }
  return step;
}

void HoldLedger::Set(HoldId hold, const std::string& id, bool muted) {
  const auto found = stacks.find(id);
  if (found != stacks.end() && Find(found->second, hold) != found->second.holders.end()) {
    found->second.left = muted;
  }
}

void HoldLedger::FoundLiveAtZero(const std::string& id) {
  const auto found = stacks.find(id);
  if (found != stacks.end() && !found->second.before) {
    found->second.liveAtZero = true;
  }
}

void HoldLedger::Ended(HoldId hold, const std::string& id) {
  const auto found = stacks.find(id);
  if (found == stacks.end()) {
    return;
  }
  Stack& stack = found->second;
  const auto holder = Find(stack, hold);
  if (holder == stack.holders.end()) {
    return;
  }
  const bool top = std::next(holder) == stack.holders.end();
  if (top && stack.holders.size() > 1) {
    stack.left = std::prev(holder)->second;  // its restoration gave the hold below its state
  }
  StopsOwning(found, holder);
}

void HoldLedger::Forget(HoldId hold, const std::string& id) {
  const auto found = stacks.find(id);
  if (found == stacks.end()) {
    return;
  }
  const auto holder = Find(found->second, hold);
  if (holder == found->second.holders.end()) {
    return;
  }
  if (std::next(holder) == found->second.holders.end()) {
    Drop(found);  // the top keeps its change for good: like a change from outside
    return;
  }
  StopsOwning(found, holder);
}

HoldLedger::Level HoldLedger::Heard(const std::string& id, bool muted) {
  const auto found = stacks.find(id);
  if (found == stacks.end()) {
    return Level::Keep;
  }
  // A hard hold left it muted at 0: live now, it gets its level back.
  const Level level =
      found->second.hard && found->second.left && !muted ? Level::GiveBack : Level::Keep;
  Drop(found);
  return level;
}

HoldLedger::Level HoldLedger::Notified(const std::string& id, bool muted) {
  const auto found = stacks.find(id);
  if (found == stacks.end() || found->second.left == muted) {
    return Level::Keep;  // the holds' own change, or nothing held
  }
  return Heard(id, muted);
}

HoldLedger::Level HoldLedger::LevelNow(const std::string& id) const {
  const auto found = stacks.find(id);
  if (found == stacks.end() || !found->second.hard) {
    return Level::Keep;
  }
  return found->second.left ? Level::Take : Level::GiveBack;
}
