/*
 * Runs a websocketpp client on one I/O thread and hands what happens there to the test's threads.
 * Sends are posted to that thread, where the connection's handlers run as well. The handlers
 * publish their results under a mutex and wake the waiting calls through a condition variable.
 * TestClient itself only forwards to Impl.
 */
#include "TestClient.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <condition_variable>
#include <mutex>
#include <thread>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

using WsClient = websocketpp::client<websocketpp::config::asio_client>;

class TestClient::Impl {
 public:
  explicit Impl(int port) {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio(&io);
    // Queued messages go out in the order they were asked for, and before opened is published.
    // Later sends run on this same thread, so none can overtake them.
    client.set_open_handler([this](websocketpp::connection_hdl) {
      ioOpen = true;
      for (const auto& [bytes, opcode] : pending) {
        SendNow(bytes, opcode);
      }
      pending.clear();
      Set(opened);
    });
    client.set_close_handler([this](websocketpp::connection_hdl) { Set(closed); });
    // A failed attempt counts as closed, so WaitForClosed and the destructor need not sit out
    // their timeouts.
    client.set_fail_handler([this](websocketpp::connection_hdl) { Set(closed); });
    client.set_message_handler([this](websocketpp::connection_hdl, WsClient::message_ptr m) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back({m->get_opcode() == websocketpp::frame::opcode::binary, m->get_payload(),
                          std::chrono::steady_clock::now()});
      changed.notify_all();
    });
    websocketpp::lib::error_code ec;
    auto connection = client.get_connection("ws://127.0.0.1:" + std::to_string(port), ec);
    handle = connection->get_handle();
    client.connect(connection);
    // Started after connect has queued its work, since run() returns at once when there is nothing
    // to do.
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    asio::post(io, [this] {
      websocketpp::lib::error_code ec;
      client.close(handle, websocketpp::close::status::normal, "", ec);
    });
    // Ends on its own once the connection is closed; stop() covers a peer
    // that never completes the closing handshake.
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(5), [this] { return closed; });
    }
    // The thread must be joined before the members it uses are destroyed, and join returns only
    // once run() has.
    io.stop();
    thread.join();
  }

  // Sends that come before the connection is open wait for it, so a test
  // need not know when the client side has seen the handshake complete.
  void Send(const std::string& bytes, websocketpp::frame::opcode::value opcode) {
    // Captures copies, because the caller's string may be gone when this runs.
    asio::post(io, [this, bytes, opcode] {
      if (ioOpen) {
        SendNow(bytes, opcode);
      } else {
        pending.emplace_back(bytes, opcode);
      }
    });
  }

  // The flag is a reference so that the predicate reads its current value under the lock; a copy
  // would never change.
  bool Wait(std::chrono::milliseconds timeout, const bool& flag) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return flag; });
  }

  bool WaitForReceived(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts from the start of the connection, as nothing is removed: after two messages, wait for
    // the next with n = 3.
    return changed.wait_for(lock, timeout, [&] { return received.size() >= n; });
  }

  std::vector<FakeHost::Message> Received() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }

  bool opened = false;  // guarded by mutex
  bool closed = false;  // guarded by mutex

 private:
  void Set(bool& flag) {
    // Setting the flag under the lock keeps a waiter from missing the wake-up between its check
    // and its sleep.
    std::lock_guard<std::mutex> lock(mutex);
    flag = true;
    changed.notify_all();
  }

  void SendNow(const std::string& bytes, websocketpp::frame::opcode::value opcode) {
    // With an error code the call does not throw, which would otherwise end the I/O thread and the
    // program.
    websocketpp::lib::error_code ec;
    client.send(handle, bytes, opcode, ec);
  }

  asio::io_context io;
  WsClient client;
  websocketpp::connection_hdl handle;  // written before the I/O thread starts
  bool ioOpen = false;                 // I/O thread only, like pending
  std::vector<std::pair<std::string, websocketpp::frame::opcode::value>> pending;
  mutable std::mutex mutex;  // guards opened, closed and received
  std::condition_variable changed;
  std::vector<FakeHost::Message> received;
  std::thread thread;
};

TestClient::TestClient(int port) : impl(std::make_unique<Impl>(port)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
TestClient::~TestClient() = default;

bool TestClient::WaitForOpen(std::chrono::milliseconds timeout) {
  return impl->Wait(timeout, impl->opened);
}
bool TestClient::WaitForClosed(std::chrono::milliseconds timeout) {
  return impl->Wait(timeout, impl->closed);
}
bool TestClient::WaitForReceived(size_t n, std::chrono::milliseconds timeout) {
  return impl->WaitForReceived(n, timeout);
}
std::vector<FakeHost::Message> TestClient::Received() const { return impl->Received(); }
void TestClient::SendText(const std::string& text) {
  impl->Send(text, websocketpp::frame::opcode::text);
}
void TestClient::SendBinary(const std::string& bytes) {
  impl->Send(bytes, websocketpp::frame::opcode::binary);
}
