// A plugin that records every handler call, for tests of the inbound dispatch.
// Each call is one JSON array: the handler's name, then its arguments, e.g.
//   ["HandleKeyDown","a","c",{"settings":{}},"d"]
// Handlers run on the connection manager's I/O thread; the test thread reads
// the calls, so they are guarded by a mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sdk/ESDBasePlugin.h"

// Turns handler calls into data that a test can wait for and compare. Each override passes its
// name and arguments to Record, which appends them under the mutex and wakes the waiting threads;
// WaitForCalls sleeps on the same mutex and condition until enough have come, and Calls hands out
// a snapshot. The overrides do nothing else and don't call the base class, so a subclass that
// overrides a handler without calling Record leaves that event out of the list.
class RecordingPlugin : public ESDBasePlugin {
 public:
  // Returns a copy made under the lock, so the test can walk through it while the I/O thread goes
  // on appending.
  std::vector<nlohmann::json> Calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  // True once at least `count` calls are recorded (waits at most `timeout`).
  bool WaitForCalls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before the first sleep and after each wake-up, so calls recorded
    // earlier count and a spurious wake-up doesn't end the wait. The count runs from construction:
    // after two calls, waiting for the next one takes a count of 3. On timeout the result is the
    // predicate's last value.
    return changed.wait_for(lock, timeout, [&] { return calls.size() >= count; });
  }

  // Reads the inherited pointer without taking the mutex, which guards the recorded calls alone.
  ESDConnectionManager* ConnectionManager() const { return connectionManager; }

  void HandleDidReceiveGlobalSettings(const nlohmann::json& payload) override {
    Record({"HandleDidReceiveGlobalSettings", payload});
  }
  void HandleDidReceiveSettings(const std::string& action, const std::string& context,
                                const nlohmann::json& payload,
                                const std::string& deviceId) override {
    Record({"HandleDidReceiveSettings", action, context, payload, deviceId});
  }
  void HandleKeyDown(const std::string& action, const std::string& context,
                     const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleKeyDown", action, context, payload, deviceId});
  }
  void HandleKeyUp(const std::string& action, const std::string& context,
                   const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleKeyUp", action, context, payload, deviceId});
  }
  void HandleWillAppear(const std::string& action, const std::string& context,
                        const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleWillAppear", action, context, payload, deviceId});
  }
  void HandleWillDisappear(const std::string& action, const std::string& context,
                           const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleWillDisappear", action, context, payload, deviceId});
  }
  void HandleDeviceDidConnect(const std::string& deviceId,
                              const nlohmann::json& deviceInfo) override {
    Record({"HandleDeviceDidConnect", deviceId, deviceInfo});
  }
  void HandleDeviceDidDisconnect(const std::string& deviceId) override {
    Record({"HandleDeviceDidDisconnect", deviceId});
  }
  // Even without arguments the entry is an array, ["HandleSystemDidWakeUp"], not a bare string.
  void HandleSystemDidWakeUp() override { Record({"HandleSystemDidWakeUp"}); }
  void HandlePropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                        const std::string& deviceId) override {
    // There is no payload here, so the device ID is at index 3, not 4 as in the key events.
    Record({"HandlePropertyInspectorDidAppear", action, context, deviceId});
  }
  void HandlePropertyInspectorDidDisappear(const std::string& action, const std::string& context,
                                           const std::string& deviceId) override {
    Record({"HandlePropertyInspectorDidDisappear", action, context, deviceId});
  }
  void HandleSendToPlugin(const std::string& action, const std::string& context,
                          const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleSendToPlugin", action, context, payload, deviceId});
  }
  void HandleDialRotate(const std::string& action, const std::string& context,
                        const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleDialRotate", action, context, payload, deviceId});
  }
  void HandleDialDown(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleDialDown", action, context, payload, deviceId});
  }
  void HandleDialUp(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleDialUp", action, context, payload, deviceId});
  }
  void HandleTouchTap(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& deviceId) override {
    Record({"HandleTouchTap", action, context, payload, deviceId});
  }

 protected:
  void Record(std::vector<nlohmann::json> call) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A vector of JSON values converts to one JSON array, so each call adds exactly one element,
      // whatever its number of arguments.
      calls.emplace_back(std::move(call));
    }
    // Notifies after the inner scope has released the mutex, so a woken thread needn't block on it
    // again. All waiters are woken because each may wait for a different count.
    changed.notify_all();
  }

 private:
  mutable std::mutex mutex;  // guards calls
  // Mutable, like the mutex, because the const WaitForCalls has to wait on it.
  mutable std::condition_variable changed;
  // In order of arrival; entries are only ever appended.
  std::vector<nlohmann::json> calls;
};
