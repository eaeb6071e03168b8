// What audio notifications leave for the I/O thread, merged while it waits:
// however many notifications come, at most one handler is queued on the I/O
// thread for a mailbox, and it takes everything merged so far. A flood of
// changes thus costs one pending task per key, not one per change.
//
//   // notification thread:
//   if (mailbox->Update([&](auto& pending) { pending = state; })) post(handler);
//   // handler, on the I/O thread:
//   auto latest = mailbox->Take();
#pragma once

#include <mutex>
#include <utility>

template <typename Pending>
class CoalescingMailbox {
 public:
  // Any thread: merges into what is pending. True when no handler is queued
  // for it yet: the caller must queue one.
  template <typename Merge>
  bool Update(Merge&& merge) {
    std::lock_guard<std::mutex> lock(mutex);
    merge(pending);
    if (queued) {
      return false;
    }
    queued = true;
    return true;
  }

  // The queued handler, on the I/O thread: everything merged so far; the
  // next Update queues a handler again.
  Pending Take() {
    std::lock_guard<std::mutex> lock(mutex);
    queued = false;
    return std::exchange(pending, Pending{});
  }

 private:
  // Guards pending and queued, shared by the notification threads and the
  // I/O thread. Held only to merge or take, never across a call out.
  std::mutex mutex;
  Pending pending{};
  bool queued = false;
};
