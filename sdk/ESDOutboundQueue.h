// The messages that wait for the host while it is not reading, in order, with
// a bound on what they hold. A message of which only the newest copy matters
// (a key's "setState", the plug-in's "setGlobalSettings") carries a key and
// supersedes the one with that key still waiting, so there is never more than
// one waiting per key. Past the byte cap every other message is dropped; keyed
// messages still take their key's place, so the queue is bounded by the cap
// plus one message per key. Not thread-safe: the I/O thread owns it.
//
//   ESDOutboundQueue queue(4 * 1024 * 1024);
//   queue.Push(text, "setState:ctx1", inFlightBytes);   // a setState of ctx1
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
    Superseded,  // queued in place of the older message with its key
    Dropped,     // past the cap
  };

  explicit ESDOutboundQueue(std::size_t capBytes);

  // `supersedeKey` names what the message sets when only its newest copy
  // matters (e.g. "setState:<context>"), empty for any other message.
  // `inFlightBytes` is what the connection itself still holds unwritten,
  // which counts toward the cap.
  Outcome Push(std::string text, const std::string& supersedeKey, std::size_t inFlightBytes);

  bool Empty() const { return messages.empty(); }
  std::size_t Bytes() const { return bytes; }
  std::size_t Count() const { return messages.size(); }
  // The oldest message; the queue must not be empty.
  std::string Pop();
  void Clear();

 private:
  struct Waiting {
    std::string text;
    std::string supersedeKey;
  };

  const std::size_t capBytes;
  std::list<Waiting> messages;
  // The waiting message of each supersede key.
  std::map<std::string, std::list<Waiting>::iterator> keyed;
  std::size_t bytes = 0;
};
