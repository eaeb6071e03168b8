/*
 * Plays the server's side of one WebSocket connection with plain socket calls, so that a test
 * decides when to accept, answer, read and write. Accept stores the connection and reads the
 * upgrade request; AcceptAndUpgrade builds the answer from that request; ReadText and SendFrame
 * then turn frames into text and back on the same descriptor. One of the two accepting calls must
 * therefore come first. Reads run against a deadline fixed at the start of the call, while sends
 * have no time limit.
 */
#include "tools/fakehost/RawHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable; false after the timeout.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    // The time left is computed anew on each pass, so a signal that interrupts poll does not
    // lengthen the wait. The cast drops fractions: with less than 1 ms left, or a timeout of 0,
    // the answer is false without a poll.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    // A hang-up or a socket error also makes poll return 1; the recv that follows then reports it.
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

// The handshake answer of RFC 6455: the client's key with the protocol's fixed GUID appended,
// hashed with SHA-1, and the 20 bytes in base64, which makes 28 characters.
std::string AcceptKey(const std::string& key) {
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char hash[20];
  websocketpp::sha1::calc(joined.data(), joined.size(), hash);
  return websocketpp::base64_encode(hash, sizeof hash);
}

}  // namespace

RawHost::RawHost() {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 here, so bind lets the kernel choose a free one; getsockname must come after
  // bind to read the choice back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("RawHost: cannot listen: ") + std::strerror(errno));
  }
  port = ntohs(address.sin_port);
}

RawHost::~RawHost() {
  if (connection >= 0) {
    ::close(connection);
  }
  if (listener >= 0) {
    ::close(listener);
  }
}

bool RawHost::Accept(std::chrono::milliseconds timeout) {
  // One deadline covers both the wait for the connection and the reading of the request.
  const auto deadline = Clock::now() + timeout;
  if (!WaitReadable(listener, deadline)) {
    return false;
  }
  connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    return false;
  }
  // Reads one byte at a time to stop exactly behind the blank line; anything taken beyond it would
  // be missing from the first frame.
  char byte = 0;
  while (request.find("\r\n\r\n") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!ReadExactly(&byte, 1, left)) {
      return false;
    }
    request += byte;
  }
  return true;
}

bool RawHost::AcceptAndUpgrade(std::chrono::milliseconds timeout) {
  if (!Accept(timeout)) {
    return false;
  }
  const std::string header = "Sec-WebSocket-Key: ";
  const auto start = request.find(header);
  if (start == std::string::npos) {
    return false;
  }
  // The end is found in any case, since Accept returns true only for a request that holds a blank
  // line.
  const auto end = request.find("\r\n", start);
  const std::string key = request.substr(start + header.size(), end - start - header.size());
  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      AcceptKey(key) + "\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would end
  // the test program.
  return ::send(connection, response.data(), response.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(response.size());
}

std::optional<std::string> RawHost::ReadText(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  };
  for (;;) {
    unsigned char head[2];
    if (!ReadExactly(reinterpret_cast<char*>(head), 2, left())) {
      return std::nullopt;
    }
    // The low seven bits hold lengths up to 125. 126 announces two further bytes and 127 eight,
    // high byte first: 0x01 0x2c gives (1 << 8) | 0x2c = 300.
    std::uint64_t length = head[1] & 0x7f;
    if (length >= 126) {
      unsigned char extended[8];
      const std::size_t size = length == 126 ? 2 : 8;
      if (!ReadExactly(reinterpret_cast<char*>(extended), size, left())) {
        return std::nullopt;
      }
      length = 0;
      for (std::size_t i = 0; i < size; ++i) {
        length = (length << 8) | extended[i];
      }
    }
    // An unmasked frame keeps the zero mask, and XOR with zero leaves its payload as it is.
    unsigned char mask[4] = {0, 0, 0, 0};
    if ((head[1] & 0x80) != 0 && !ReadExactly(reinterpret_cast<char*>(mask), 4, left())) {
      return std::nullopt;
    }
    std::string payload(length, '\0');
    if (length > 0 && !ReadExactly(payload.data(), length, left())) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
      payload[i] ^= static_cast<char>(mask[i % 4]);
    }
    if ((head[0] & 0x0f) == 0x1) {
      return payload;  // the plug-in sends no fragments
    }
    if ((head[0] & 0x0f) == 0x8) {
      return std::nullopt;
    }
  }
}

void RawHost::SendText(const std::string& text) { SendFrame(0x1, text); }

// The two bytes are the status, high byte first: 0x03e8 = 1000.
void RawHost::SendCloseFrame() { SendFrame(0x8, std::string("\x03\xe8", 2)); }

// Server frames are not masked.
void RawHost::SendFrame(unsigned char opcode, const std::string& payload) {
  // 0x80 marks the frame as final, so text starts with 0x81 and a close frame with 0x88.
  std::string frame(1, static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else if (payload.size() <= 0xffff) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xff);
    }
  }
  frame += payload;
  std::size_t sent = 0;
  // send may take just a part of the frame, so the loop goes on from where it stopped. Any error
  // but an interruption ends the sending, and the caller gets no sign of it.
  while (sent < frame.size()) {
    const ssize_t wrote =
        ::send(connection, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) {
      if (wrote < 0 && errno == EINTR) {
        continue;
      }
      return;
    }
    sent += static_cast<std::size_t>(wrote);
  }
}

bool RawHost::ReadExactly(char* into, std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (count > 0) {
    if (!WaitReadable(connection, deadline)) {
      return false;
    }
    const ssize_t got = ::recv(connection, into, count, 0);
    // 0 means that the plug-in closed its end; like an error it ends the read, even with some of
    // the bytes already stored.
    if (got <= 0) {
      return false;
    }
    into += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}
