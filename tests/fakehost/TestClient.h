// A minimal WebSocket client for the fake host's own tests: connects on its own
// I/O thread, records what it receives, and sends from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tools/fakehost/FakeHost.h"

class TestClient {
 public:
  explicit TestClient(int port);  // starts connecting at once
  ~TestClient();

  bool WaitForOpen(std::chrono::milliseconds timeout);
  bool WaitForClosed(std::chrono::milliseconds timeout);
  bool WaitForReceived(size_t n, std::chrono::milliseconds timeout);
  std::vector<FakeHost::Message> Received() const;

  void SendText(const std::string& text);
  void SendBinary(const std::string& bytes);

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};
