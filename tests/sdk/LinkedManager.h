// A connection manager linked to a fake host, with Run() on a thread of its
// own, for tests that need the real link.
//
//   RecordingPlugin plugin;
//   LinkedManager link(&plugin);
//   ASSERT_TRUE(link.Start());           // connected and registered
//   link.manager.SetState(1, "c1");
//   auto texts = link.WaitForTexts(1);   // the messages after registration
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/ESDConnectionManager.h"
#include "tools/fakehost/FakeHost.h"

// Generous: the sanitizer builds are slow.
constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(10);

class LinkedManager {
 public:
  explicit LinkedManager(ESDBasePlugin* plugin, const std::string& pluginUUID = "uuid1",
                         const std::string& registerEvent = "registerPlugin");
  // Closes the connection and waits for Run() to return. A test that logs
  // through this manager attaches it with an ESDLog::ScopedAttachment made
  // after the link, so that it is detached first.
  ~LinkedManager();

  LinkedManager(const LinkedManager&) = delete;
  LinkedManager& operator=(const LinkedManager&) = delete;

  // Starts Run() on its thread and waits for the registration message.
  bool Start();
  // True once Run() has returned (waits at most `timeout`).
  bool WaitForRunToReturn(std::chrono::milliseconds timeout);

  // The texts that the host received after the registration message, once
  // there are at least `count` of them (fewer after the timeout).
  std::vector<std::string> WaitForTexts(size_t count);

  FakeHost host;
  ESDConnectionManager manager;

 private:
  std::thread runner_;
  std::mutex mutex_;  // guards returned_
  std::condition_variable changed_;
  bool returned_ = false;
};
