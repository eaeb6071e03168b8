// Collects the events that a callback receives on whatever thread it runs,
// with the thread each came on, and waits for them with a generous deadline
// (sanitizer builds are slow).
//   EventRecorder<bool> recorder;            // the callback calls recorder.Record(flag)
//   ASSERT_TRUE(recorder.WaitForCount(1));
//   EXPECT_NE(recorder.Threads()[0], std::this_thread::get_id());
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace TestSupport {

template <typename Event>
class EventRecorder {
 public:
  void Record(Event event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
    threads.push_back(std::this_thread::get_id());
    arrived.notify_all();
  }

  // True once at least `count` events have arrived (waits up to 20 s).
  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> lock(mutex);
    return threads;
  }

 private:
  mutable std::mutex mutex;  // guards events and threads
  std::condition_variable arrived;
  std::vector<Event> events;
  std::vector<std::thread::id> threads;
};

}  // namespace TestSupport
