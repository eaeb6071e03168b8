// A host at the level of the TCP socket, for what a well-behaved WebSocket
// server cannot do: stop reading, send a close frame and keep the socket
// open, never answer the upgrade, never accept. Blocking calls with
// timeouts, all from the test's thread.
//
//   RawHost host;                                   // listens at once
//   // start the plug-in with host.Port() ...
//   ASSERT_TRUE(host.AcceptAndUpgrade(10s));
//   auto registration = host.ReadText(10s);
//   host.SendText(R"({"event":"keyUp",...})");       // then read nothing at all
#pragma once

#include <chrono>
#include <optional>
#include <string>

class RawHost {
 public:
  // Listens on 127.0.0.1 at a port the system picks, with room for a few
  // connections that the kernel completes even when nobody accepts.
  RawHost();
  ~RawHost();
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  int Port() const { return port; }

  // Accepts the plug-in's connection and reads its upgrade request; false
  // after the timeout.
  bool Accept(std::chrono::milliseconds timeout);
  // Accept, then answers the upgrade (101 with the right accept key).
  bool AcceptAndUpgrade(std::chrono::milliseconds timeout);

  // The next text frame's payload (control frames are skipped), or nullopt
  // after the timeout or at the end of the stream.
  std::optional<std::string> ReadText(std::chrono::milliseconds timeout);
  // A text frame; blocks while the plug-in does not read.
  void SendText(const std::string& text);
  // A close frame (status 1000), and nothing more: the socket stays open.
  void SendCloseFrame();

 private:
  bool ReadExactly(char* into, std::size_t count, std::chrono::milliseconds timeout);
  void SendFrame(unsigned char opcode, const std::string& payload);

  std::string request;  // the upgrade request, once accepted
  int listener = -1;
  int connection = -1;
  int port = 0;
};
