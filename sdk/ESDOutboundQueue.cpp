#include "sdk/ESDOutboundQueue.h"

#include <utility>

ESDOutboundQueue::ESDOutboundQueue(std::size_t capBytes) : capBytes_(capBytes) {}

ESDOutboundQueue::Outcome ESDOutboundQueue::Push(std::string text, const std::string& stateContext,
                                                 std::size_t inFlightBytes) {
  Outcome outcome = Outcome::Queued;
  if (!stateContext.empty()) {
    const auto older = states_.find(stateContext);
    if (older != states_.end()) {
      // The newest state goes last, after whatever was sent before it.
      bytes_ -= older->second->text.size();
      messages_.erase(older->second);
      states_.erase(older);
      outcome = Outcome::Superseded;
    }
  } else if (bytes_ + inFlightBytes + text.size() > capBytes_) {
    return Outcome::Dropped;
  }
  bytes_ += text.size();
  messages_.push_back(Waiting{std::move(text), stateContext});
  if (!stateContext.empty()) states_[stateContext] = std::prev(messages_.end());
  return outcome;
}

std::string ESDOutboundQueue::Pop() {
  Waiting front = std::move(messages_.front());
  messages_.pop_front();
  bytes_ -= front.text.size();
  if (!front.stateContext.empty()) states_.erase(front.stateContext);
  return std::move(front.text);
}

void ESDOutboundQueue::Clear() {
  messages_.clear();
  states_.clear();
  bytes_ = 0;
}
