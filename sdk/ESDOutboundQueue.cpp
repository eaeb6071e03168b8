/*
 * Holds the waiting messages in a list and maps each supersede key to its message's list iterator,
 * which stays valid as other messages come and go, so list, map and byte total must change
 * together.
 */
#include "sdk/ESDOutboundQueue.h"

#include <utility>

ESDOutboundQueue::ESDOutboundQueue(std::size_t capBytes) : capBytes(capBytes) {}

ESDOutboundQueue::Outcome ESDOutboundQueue::Push(std::string text, const std::string& supersedeKey,
                                                 std::size_t inFlightBytes) {
  Outcome outcome = Outcome::Queued;
  if (!supersedeKey.empty()) {
    const auto older = keyed.find(supersedeKey);
    if (older != keyed.end()) {
      // The newest copy goes last, after whatever was sent before it.
      bytes -= older->second->text.size();
      messages.erase(older->second);
      keyed.erase(older);
      outcome = Outcome::Superseded;
    }
  } else if (bytes + inFlightBytes + text.size() > capBytes) {
    // Reaching the cap exactly is allowed: with a cap of 10 and 7 bytes held, 3 more fit and 4 are
    // dropped.
    return Outcome::Dropped;
  }
  bytes += text.size();
  messages.push_back(Waiting{std::move(text), supersedeKey});
  if (!supersedeKey.empty()) {
    keyed[supersedeKey] = std::prev(messages.end());
  }
  return outcome;
}

std::string ESDOutboundQueue::Pop() {
  Waiting front = std::move(messages.front());
  messages.pop_front();
  bytes -= front.text.size();
  // A key left behind would hand the next Push an iterator to a removed message.
  if (!front.supersedeKey.empty()) {
    keyed.erase(front.supersedeKey);
  }
  return std::move(front.text);
}

void ESDOutboundQueue::Clear() {
  messages.clear();
  keyed.clear();
  bytes = 0;
}
