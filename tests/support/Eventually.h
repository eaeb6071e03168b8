// Polls a condition until it holds, for at most 20 s: a generous bound for
// slow sanitizer builds, never reached by a test that passes.
//   ASSERT_TRUE(Eventually([&] { return system.Muted("mic"); }));
#pragma once

#include <chrono>
#include <thread>

// True once `condition` holds; false when it still does not at the deadline.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
