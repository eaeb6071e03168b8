// The benchmarks' host: a WebSocket server on 127.0.0.1 in one thread, on
// blocking POSIX sockets with TCP_NODELAY, so that what it times is the peer
// and the loopback and nothing of its own: no I/O thread, no lock, no
// recorded history. Every call blocks the caller; every wait gives up with
// FailBenchmark after a timeout.
//
//   BenchHost host;
//   // start a peer with host.Port() ...
//   BenchHost::Peer peer = host.Accept();       // after the opening handshake
//   const auto sent = BenchHost::Now();
//   peer.Send(text);                             // one text frame
//   peer.ReceiveText();                          // the next complete frame
//   const double micros = BenchHost::MicrosSince(sent);
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class BenchHost {
 public:
  using Clock = std::chrono::steady_clock;

  // One accepted WebSocket connection. Owns its socket.
  class Peer {
   public:
    Peer() = default;
    explicit Peer(int fd) : fd(fd) {}
    ~Peer();
    Peer(Peer&& other) noexcept;
    Peer& operator=(Peer&& other) noexcept;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Writes one unmasked text frame with a single write() call.
    void Send(const std::string& text);
    // The payload of the next complete text frame; answers pings, fails on a
    // close or a binary frame.
    const std::string& ReceiveText();
    // True when a frame is buffered or bytes arrive within `timeout`.
    bool WaitForFrame(std::chrono::milliseconds timeout);
    // Sends a close frame and closes the socket without waiting.
    void Close();

   private:
    bool FrameReady();
    void ReadMore();

    int fd = -1;
    std::vector<char> buffer;  // bytes read and not yet consumed
    std::size_t consumed = 0;
    std::string frame;  // the last frame's payload, reused
    std::string out;    // the frame being written, reused
  };

  BenchHost();
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  int Port() const { return port; }
  // The next connection, once its opening handshake is answered.
  Peer Accept();

  static Clock::time_point Now() { return Clock::now(); }
  static double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

 private:
  int listener = -1;
  int port = 0;
};
