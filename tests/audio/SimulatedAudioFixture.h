// Shared ground for the audio-layer tests: the process's simulated audio
// system, emptied before each test, and a recorder for callbacks that arrive
// on the simulator's notification thread.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simaudio/SimulatedAudioSystem.h"
#include "support/EventRecorder.h"

namespace Velquist::Audio::Testing {

class SimulatedAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Sim().Reset();
  }
  void TearDown() override { Sim().Reset(); }  // also turns the failure switches off

  static SimAudio::SimulatedAudioSystem& Sim() { return SimAudio::System(); }

  // The layer's caches live as long as the process and are never emptied, so
  // every test names its endpoints after itself; `suffix` keeps its byte
  // order, e.g. FreshId("b") > FreshId("a").
  static std::string FreshId(const std::string& suffix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("{0.0.1.00000000}.{") + test->test_suite_name() + "." + test->name() + "}" +
           suffix;
  }

  // An endpoint with all three names, active, unmuted, with volume control.
  static SimAudio::EndpointSetup Endpoint(const std::string& id, EDataFlow flow = eCapture) {
    SimAudio::EndpointSetup setup;
    setup.id = id;
    setup.flow = flow;
    setup.friendlyName = "Microphone (" + id + ")";
    setup.interfaceName = "Adapter of " + id;
    setup.description = "Microphone";
    return setup;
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
using CallbackRecorder = TestSupport::EventRecorder<Event>;

}  // namespace Velquist::Audio::Testing
