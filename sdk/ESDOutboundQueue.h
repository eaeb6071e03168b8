// The messages that wait for the host while it is not reading, in order, with
// a bound on what they hold. A "setState" supersedes the one its context still
// has waiting (only the newest state matters), so a key never has more than
// one waiting. Past the byte cap every other message is dropped; setState
// messages still take their context's place, so the queue is bounded by the
// cap plus one state per key. Not thread-safe: the I/O thread owns it.
//
//   ESDOutboundQueue queue(4 * 1024 * 1024);
//   queue.Push(text, "ctx1", inFlightBytes);   // a setState of ctx1
//   while (!queue.Empty()) Write(queue.Pop());
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>

class ESDOutboundQueue {
 public:
  enum class Outcome {
    Queued,
    Superseded,  // queued in place of its context's older setState
    Dropped,     // past the cap
  };

  explicit ESDOutboundQueue(std::size_t capBytes);

  // `stateContext` is the context of a setState message, empty for any other.
  // `inFlightBytes` is what the connection itself still holds unwritten,
  // which counts toward the cap.
  Outcome Push(std::string text, const std::string& stateContext, std::size_t inFlightBytes);

  bool Empty() const { return messages.empty(); }
  std::size_t Bytes() const { return bytes; }
  std::size_t Count() const { return messages.size(); }
  // The oldest message; the queue must not be empty.
  std::string Pop();
  void Clear();

 private:
  struct Waiting {
    std::string text;
    std::string stateContext;
  };

  const std::size_t capBytes;
  std::list<Waiting> messages;
  // The waiting setState of each context.
  std::map<std::string, std::list<Waiting>::iterator> states;
  std::size_t bytes = 0;
};
