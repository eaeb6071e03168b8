#include "Sources/holds/HoldLedger.h"

#include <algorithm>

HoldLedger::Holders::const_iterator HoldLedger::Find(const Stack& stack, HoldId hold) {
  return std::find_if(stack.holders.begin(), stack.holders.end(),
                      [hold](const auto& holder) { return holder.first == hold; });
}

void HoldLedger::Erase(std::map<std::string, Stack>::iterator stack) {
  const std::string id = stack->first;
  stacks.erase(stack);
  if (observer != nullptr) {
    observer->HoldsEnded(id);
  }
}

bool HoldLedger::Took(HoldId hold, const std::string& id, bool before, bool muted, bool tookLevel,
                      bool hard) {
  auto found = stacks.find(id);
  if (found != stacks.end() && found->second.holders.back().second != before) {
    // Changed from outside since the top hold set it: the older holds'
    // claims are void, the change stands.
    Erase(found);
    found = stacks.end();
  }
  if (found == stacks.end()) {
    if (before == muted && !tookLevel) {
      return false;  // nothing changed and nobody else holds it
    }
    found = stacks.emplace(id, Stack{before, {}}).first;
  }
  Stack& stack = found->second;
  const bool news = stack.holders.empty() || (hard && !stack.hard);
  stack.holders.emplace_back(hold, muted);
  stack.levelTaken = stack.levelTaken || tookLevel;
  stack.hard = stack.hard || hard;
  if (news && observer != nullptr) {
    observer->HoldBegan(id, stack.before, stack.hard);
  }
  return true;
}

bool HoldLedger::GivesLevelBack(HoldId hold, const std::string& id, bool now) const {
  const auto found = stacks.find(id);
  if (found == stacks.end() || !found->second.levelTaken) {
    return false;
  }
  const Stack& stack = found->second;
  if (Find(stack, hold) == stack.holders.end()) {
    return false;
  }
  return stack.holders.size() == 1 || now != stack.holders.back().second;
}

std::optional<bool> HoldLedger::Restoration(HoldId hold, const std::string& id, bool now) const {
  const auto found = stacks.find(id);
  if (found == stacks.end()) {
    return std::nullopt;
  }
  const Stack& stack = found->second;
  const auto holder = Find(stack, hold);
  if (holder == stack.holders.end() || now != stack.holders.back().second) {
    return std::nullopt;  // not ours, or changed from outside: it stands
  }
  bool wanted = now;  // a hold below the top ends: the top keeps its state
  if (std::next(holder) == stack.holders.end()) {
    wanted = holder == stack.holders.begin() ? stack.before : std::prev(holder)->second;
  }
  return wanted != now ? std::optional<bool>(wanted) : std::nullopt;
}

void HoldLedger::Ended(HoldId hold, const std::string& id, bool now) {
  // Found changed from outside: no hold owns it any more.
  Leave(hold, id, [now](const Stack& stack, Holders::const_iterator) {
    return now != stack.holders.back().second;
  });
}

void HoldLedger::Forget(HoldId hold, const std::string& id) {
  // The top keeps its change for good: like a change from outside.
  Leave(hold, id, [](const Stack& stack, Holders::const_iterator holder) {
    return std::next(holder) == stack.holders.end();
  });
}

void HoldLedger::Leave(HoldId hold, const std::string& id,
                       const std::function<bool(const Stack&, Holders::const_iterator)>& voids) {
  const auto found = stacks.find(id);
  if (found == stacks.end()) {
    return;
  }
  Stack& stack = found->second;
  const auto holder = Find(stack, hold);
  if (holder == stack.holders.end()) {
    return;
  }
  if (voids(stack, holder)) {
    Erase(found);
    return;
  }
  stack.holders.erase(holder);
  if (stack.holders.empty()) {
    Erase(found);
  }
}
