// Shared ground for the audio-layer tests: the process's simulated audio
// system, emptied before each test, and a recorder for callbacks that arrive
// on the simulator's notification thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
#include <mmdeviceapi.h>

#include "simaudio/SimulatedAudioSystem.h"

namespace Velquist::Audio::Testing {

class SimulatedAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Sim().Reset();
  }
  void TearDown() override { Sim().Reset(); }  // also turns the failure switches off

  static simaudio::SimulatedAudioSystem& Sim() { return simaudio::System(); }

  // The layer's caches live as long as the process and are never emptied, so
  // every test names its endpoints after itself; `suffix` keeps its byte
  // order, e.g. FreshId("b") > FreshId("a").
  static std::string FreshId(const std::string& suffix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("{0.0.1.00000000}.{") + test->test_suite_name() + "." + test->name() + "}" + suffix;
  }

  // An endpoint with all three names, active, unmuted, with volume control.
  static simaudio::EndpointSpec Endpoint(const std::string& id, EDataFlow flow = eCapture) {
    simaudio::EndpointSpec spec;
    spec.id = id;
    spec.flow = flow;
    spec.friendlyName = "Microphone (" + id + ")";
    spec.interfaceName = "Adapter of " + id;
    spec.description = "Microphone";
    return spec;
  }

  // Adds Endpoint(FreshId(suffix), flow) and returns its id.
  static std::string AddEndpoint(const std::string& suffix, EDataFlow flow = eCapture) {
    const std::string id = FreshId(suffix);
    Sim().AddEndpoint(Endpoint(id, flow));
    return id;
  }
};

// Collects the values a callback receives, with the thread each came on.
template <typename Event>
class CallbackRecorder {
 public:
  void Record(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    threads_.push_back(std::this_thread::get_id());
    arrived_.notify_all();
  }

  // Waits (up to a generous deadline, for slow sanitizer builds) until at
  // least `count` events have arrived; returns whether they did.
  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;  // guards events_ and threads_
  std::condition_variable arrived_;
  std::vector<Event> events_;
  std::vector<std::thread::id> threads_;
};

}  // namespace Velquist::Audio::Testing
