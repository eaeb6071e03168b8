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
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio(&io_);
    client_.set_open_handler([this](websocketpp::connection_hdl) {
      ioOpen_ = true;
      for (const auto& [bytes, opcode] : pending_) SendNow(bytes, opcode);
      pending_.clear();
      Set(opened_);
    });
    client_.set_close_handler([this](websocketpp::connection_hdl) { Set(closed_); });
    client_.set_fail_handler([this](websocketpp::connection_hdl) { Set(closed_); });
    client_.set_message_handler([this](websocketpp::connection_hdl, WsClient::message_ptr m) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back({m->get_opcode() == websocketpp::frame::opcode::binary, m->get_payload(),
                           std::chrono::steady_clock::now()});
      changed_.notify_all();
    });
    websocketpp::lib::error_code ec;
    auto connection = client_.get_connection("ws://127.0.0.1:" + std::to_string(port), ec);
    handle_ = connection->get_handle();
    client_.connect(connection);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Impl() {
    asio::post(io_, [this] {
      websocketpp::lib::error_code ec;
      client_.close(handle_, websocketpp::close::status::normal, "", ec);
    });
    // Ends on its own once the connection is closed; stop() covers a peer
    // that never completes the closing handshake.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_; });
    }
    io_.stop();
    thread_.join();
  }

  // Sends that come before the connection is open wait for it, so a test
  // need not know when the client side has seen the handshake complete.
  void Send(const std::string& bytes, websocketpp::frame::opcode::value opcode) {
    asio::post(io_, [this, bytes, opcode] {
      if (ioOpen_)
        SendNow(bytes, opcode);
      else
        pending_.emplace_back(bytes, opcode);
    });
  }

  bool Wait(std::chrono::milliseconds timeout, const bool& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return flag; });
  }

  bool WaitForReceived(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
  }

  std::vector<FakeHost::Message> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  bool opened_ = false;  // guarded by mutex_
  bool closed_ = false;  // guarded by mutex_

 private:
  void Set(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    changed_.notify_all();
  }

  void SendNow(const std::string& bytes, websocketpp::frame::opcode::value opcode) {
    websocketpp::lib::error_code ec;
    client_.send(handle_, bytes, opcode, ec);
  }

  asio::io_context io_;
  WsClient client_;
  websocketpp::connection_hdl handle_;  // written before the I/O thread starts
  bool ioOpen_ = false;                 // I/O thread only, like pending_
  std::vector<std::pair<std::string, websocketpp::frame::opcode::value>> pending_;
  mutable std::mutex mutex_;  // guards opened_, closed_ and received_
  std::condition_variable changed_;
  std::vector<FakeHost::Message> received_;
  std::thread thread_;
};

TestClient::TestClient(int port) : impl_(std::make_unique<Impl>(port)) {}
TestClient::~TestClient() = default;

bool TestClient::WaitForOpen(std::chrono::milliseconds timeout) {
  return impl_->Wait(timeout, impl_->opened_);
}
bool TestClient::WaitForClosed(std::chrono::milliseconds timeout) {
  return impl_->Wait(timeout, impl_->closed_);
}
bool TestClient::WaitForReceived(size_t n, std::chrono::milliseconds timeout) {
  return impl_->WaitForReceived(n, timeout);
}
std::vector<FakeHost::Message> TestClient::Received() const { return impl_->Received(); }
void TestClient::SendText(const std::string& text) {
  impl_->Send(text, websocketpp::frame::opcode::text);
}
void TestClient::SendBinary(const std::string& bytes) {
  impl_->Send(bytes, websocketpp::frame::opcode::binary);
}
