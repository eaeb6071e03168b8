/*
 * Keeps messages in a list in sending order, a map from each context to its one waiting node, and
 * a running byte total.
 */
#include "sdk/ESDOutboundQueue.h"

#include <utility>

ESDOutboundQueue::ESDOutboundQueue(std::size_t capBytes) : capBytes(capBytes) {}

ESDOutboundQueue::Outcome ESDOutboundQueue::Push(std::string text, const std::string& stateContext,
                                                 std::size_t inFlightBytes) {
  Outcome outcome = Outcome::Queued;
  if (!stateContext.empty()) {
    const auto older = states.find(stateContext);
    if (older != states.end()) {
      // The newest state goes last, after whatever was sent before it.
      bytes -= older->second->text.size();
      messages.erase(older->second);
      states.erase(older);
      outcome = Outcome::Superseded;
    }
  } else if (bytes + inFlightBytes + text.size() > capBytes) {
    // With a cap of 100, 60 bytes waiting and 30 in flight, a text of 10 still fits and one of 11
    // is dropped.
    return Outcome::Dropped;
  }
  bytes += text.size();
  messages.push_back(Waiting{std::move(text), stateContext});
  if (!stateContext.empty()) {
    states[stateContext] = std::prev(messages.end());
  }
  return outcome;
}

std::string ESDOutboundQueue::Pop() {
  Waiting front = std::move(messages.front());
  messages.pop_front();
  bytes -= front.text.size();
  // A leftover entry would hold an iterator to the removed node, which the next Push for that
  // context would dereference.
  if (!front.stateContext.empty()) {
    states.erase(front.stateContext);
  }
  return std::move(front.text);
}

void ESDOutboundQueue::Clear() {
  messages.clear();
  states.clear();
  bytes = 0;
}
