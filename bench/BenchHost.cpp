/*
 * Plays the server end of a WebSocket connection over loopback, using blocking sockets. Accept()
 * takes one connection, answers the HTTP upgrade and returns a Peer owning the descriptor. From
 * there Send() writes text frames, and ReceiveText() alternates FrameReady() with ReadMore() until
 * a whole frame is buffered. The receive buffer and its consumed offset persist between calls, so
 * one read may deliver several frames or part of one. Failures while accepting, sending or
 * receiving end the process, so callers get no error to handle.
 */
#include "bench/BenchHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

#include "bench/BenchFigures.h"

namespace {

constexpr int kTimeoutMs = 20000;
constexpr const char* kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

[[noreturn]] void Fail(const std::string& what) { FailBenchmark("bench host", what); }

// An interrupted poll() starts again with the full timeout.
void WaitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, kTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    Fail("the peer did not answer within 20 s");
  }
}

// send() may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a write to a closed connection into an error here instead of a SIGPIPE.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      Fail(std::string("write: ") + std::strerror(errno));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The value of a header line "Name: value" in a request, or "" (names
// compare without case).
std::string HeaderValue(const std::string& request, const std::string& name) {
  // The lowered copy serves only the search. It has the same length as the request, so offsets
  // found in it hold there too, and the value keeps its case, which matters for a base64 key.
  std::string lower(request);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The leading line break ties the name to the start of a line, so it cannot match inside another
  // header's value.
  std::string key = "\r\n" + name + ":";
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t at = lower.find(key);
  if (at == std::string::npos) {
    return {};
  }
  std::size_t begin = at + key.size();
  const std::size_t end = request.find("\r\n", begin);
  while (begin < end && request[begin] == ' ') {
    ++begin;
  }
  return request.substr(begin, end - begin);
}

// The handshake answer is the base64 form of the SHA-1 of key plus GUID: 20 hash bytes give 28
// characters.
std::string AcceptKey(const std::string& key) {
  const std::string text = key + kHandshakeGuid;
  unsigned char hash[20];
  websocketpp::sha1::calc(text.data(), text.size(), hash);
  return websocketpp::base64_encode(hash, sizeof hash);
}

}  // namespace

BenchHost::BenchHost() {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    Fail("socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener, 16) < 0) {
    Fail("cannot listen on 127.0.0.1");
  }
  // The port was left at 0 for bind(), so the system chose a free one; getsockname() reads it
  // back.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
}

BenchHost::~BenchHost() { ::close(listener); }

BenchHost::Peer BenchHost::Accept() {
  WaitReadable(listener);
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    Fail("accept");
  }
  // Without this, small frames could be held back while earlier data awaits acknowledgement, which
  // would distort timings.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const timeval timeout{kTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  std::string request;
  // The request may arrive in pieces; the blank line marks its end.
  while (request.find("\r\n\r\n") == std::string::npos) {
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      Fail("the peer closed during the handshake");
    }
    request.append(chunk, static_cast<std::size_t>(got));
  }
  const std::string key = HeaderValue(request, "Sec-WebSocket-Key");
  if (key.empty()) {
    Fail("no WebSocket handshake: " + request);
  }
  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      AcceptKey(key) + "\r\n\r\n";
  WriteAll(fd, response.data(), response.size());
  // A client speaks only after the answer, so nothing of a frame was read yet.
  return Peer(fd);
}

BenchHost::Peer::~Peer() {
  if (fd >= 0) {
    ::close(fd);
  }
}

BenchHost::Peer::Peer(Peer&& other) noexcept { *this = std::move(other); }

BenchHost::Peer& BenchHost::Peer::operator=(Peer&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) {
      ::close(fd);
    }
    // The source is left with -1, so its destructor does not close the descriptor now owned here.
    fd = std::exchange(other.fd, -1);
    buffer = std::move(other.buffer);
    consumed = std::exchange(other.consumed, 0);
  }
  return *this;
}

// The length takes the shortest of three forms, high byte first. A 300-byte text gives 126, 0x01,
// 0x2c. The mask bit stays clear, as the protocol requires of a server.
void BenchHost::Peer::Send(const std::string& text) {
  out.clear();
  out.push_back(static_cast<char>(0x81));  // FIN, text
  const std::uint64_t size = text.size();
  if (size < 126) {
    out.push_back(static_cast<char>(size));
  } else if (size < 65536) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xff));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>(size >> shift));
    }
  }
  out += text;
  WriteAll(fd, out.data(), out.size());
}

// One blocking read(); the socket's receive timeout bounds the wait.
void BenchHost::Peer::ReadMore() {
  // Drops the frames already taken, so the buffer does not grow with the whole conversation.
  if (consumed > 0) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
    consumed = 0;
  }
  const std::size_t old = buffer.size();
  buffer.resize(old + 65536);
  ssize_t got;
  do {
    got = ::read(fd, buffer.data() + old, 65536);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    Fail("the peer did not answer within 20 s");
  }
  if (got < 0) {
    Fail(std::string("read: ") + std::strerror(errno));
  }
  if (got == 0) {
    Fail("the peer closed the connection");
  }
  buffer.resize(old + static_cast<std::size_t>(got));
}

// Takes one complete frame out of the buffer into frame, if there is one.
bool BenchHost::Peer::FrameReady() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data()) + consumed;
  const std::size_t available = buffer.size() - consumed;
  if (available < 2) {
    return false;
  }
  std::size_t header = 2;
  std::uint64_t size = bytes[1] & 0x7f;
  if (size == 126) {
    header += 2;
    if (available < header) {
      return false;
    }
    size = (std::uint64_t{bytes[2]} << 8) | bytes[3];
  } else if (size == 127) {
    header += 8;
    if (available < header) {
      return false;
    }
    size = 0;
    for (int i = 0; i < 8; ++i) {
      size = (size << 8) | bytes[2 + i];
    }
  }
  const bool masked = (bytes[1] & 0x80) != 0;
  const std::size_t maskAt = header;
  if (masked) {
    header += 4;
  }
  // Nothing is consumed before the whole frame is there; after the next read, parsing starts again
  // at the same first byte.
  if (available < header + size) {
    return false;
  }

  frame.assign(reinterpret_cast<const char*>(bytes) + header, size);
  if (masked) {
    for (std::size_t i = 0; i < size; ++i) {
      // The four mask bytes repeat over the payload: byte 5 uses mask byte 1.
      frame[i] = static_cast<char>(frame[i] ^ bytes[maskAt + i % 4]);
    }
  }
  const int opcode = bytes[0] & 0x0f;
  const bool final = (bytes[0] & 0x80) != 0;
  // Advanced before the opcode is looked at, so the call after a ping starts at the following
  // frame.
  consumed += header + size;
  if (!final) {
    Fail("a fragmented message");
  }
  if (opcode == 0x8) {
    Fail("the peer closed the connection");
  }
  if (opcode == 0x9) {  // ping: pong with the same payload
    const std::string payload = frame;
    out.assign(1, static_cast<char>(0x8a));
    out.push_back(static_cast<char>(payload.size()));
    out += payload;
    WriteAll(fd, out.data(), out.size());
    // A ping is no result for the caller, so the search goes on with whatever is buffered behind
    // it.
    return FrameReady();
  }
  if (opcode != 0x1) {
    Fail("a frame that is not text");
  }
  return true;
}

// The returned reference is to the peer's own frame, which the next received frame overwrites.
const std::string& BenchHost::Peer::ReceiveText() {
  while (!FrameReady()) {
    ReadMore();
  }
  return frame;
}

bool BenchHost::Peer::WaitForFrame(std::chrono::milliseconds timeout) {
  // poll() sees only the socket, so bytes an earlier read already brought in must be checked
  // first.
  if (buffer.size() > consumed) {
    return true;
  }
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void BenchHost::Peer::Close() {
  if (fd < 0) {
    return;
  }
  // The status code goes high byte first: 0x03 * 256 + 0xe8. The peer's answering close frame is
  // not awaited.
  const char close[] = {static_cast<char>(0x88), 2, 0x03, static_cast<char>(0xe8)};  // 1000
  ::send(fd, close, sizeof close, MSG_NOSIGNAL);
  ::close(fd);
  fd = -1;
}
