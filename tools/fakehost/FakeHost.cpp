#include "tools/fakehost/FakeHost.h"

#include "sdk/TcpNoDelay.h"
#include "tools/fakehost/HostRouter.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace {

using WsServer = websocketpp::server<websocketpp::config::asio>;
using Handle = websocketpp::connection_hdl;
using HandleSet = std::set<Handle, std::owner_less<Handle>>;

bool SameConnection(const Handle& a, const Handle& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

std::string EventName(const std::string& text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return {};
  auto it = message.find("event");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The server and everything it touches. websocketpp is used only on the I/O
// thread (ioThread_); other threads post their work onto io_.
class FakeHost::Server {
 public:
  explicit Server(Options options) : options_(std::move(options)), router_(keys_) {
    ws_.clear_access_channels(websocketpp::log::alevel::all);
    ws_.clear_error_channels(websocketpp::log::elevel::all);
    ws_.init_asio(&io_);
    ws_.set_reuse_addr(true);
    DisableNagle(ws_);
    ws_.set_open_handler([this](Handle h) { OnOpen(h); });
    ws_.set_close_handler([this](Handle h) { OnClose(h); });
    ws_.set_message_handler([this](Handle h, WsServer::message_ptr m) { OnMessage(h, m); });
    ws_.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), options_.port));
    ws_.start_accept();
    asio::error_code ec;
    port_ = ws_.get_local_endpoint(ec).port();
    start_ = std::chrono::steady_clock::now();
    ioThread_ = std::thread([this] { io_.run(); });
  }

  ~Server() {
    asio::post(io_, [this] {
      websocketpp::lib::error_code ec;
      ws_.stop_listening(ec);
      for (const Handle& h : open_)
        ws_.close(h, websocketpp::close::status::going_away, "host ends", ec);
    });
    // Give the peers a moment to complete the closing handshake; a peer that
    // does not answer must not hold the host up.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(3), [this] { return openCount_ == 0; });
    }
    io_.stop();
    ioThread_.join();
  }

  int Port() const { return port_; }
  std::chrono::steady_clock::time_point StartTime() const { return start_; }
  KeyRegistry& Keys() { return keys_; }
  HostRouter& Router() { return router_; }

  bool WaitForConnected(bool wanted, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connected_ == wanted; });
  }

  bool WaitForMessageCount(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= n; });
  }

  bool Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
  }

  void Send(Direction direction, std::string bytes, bool binary) {
    asio::post(io_, [this, direction, bytes = std::move(bytes), binary] {
      if (direction == Direction::HostToPlugin) {
        if (hasPlugin_) SendOn(plugin_, direction, bytes, binary);
      } else {
        for (const Handle& h : inspectors_) SendOn(h, direction, bytes, binary);
      }
    });
  }

  void ClosePlugin() {
    asio::post(io_, [this] {
      if (!hasPlugin_) return;
      websocketpp::lib::error_code ec;
      ws_.close(plugin_, websocketpp::close::status::normal, "", ec);
    });
  }

  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  size_t MessageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

  std::optional<size_t> WaitFor(const std::function<bool(const Message&)>& pred,
                                std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<size_t> found;
    size_t next = from;
    changed_.wait_for(lock, timeout, [&] {
      for (; next < messages_.size(); ++next) {
        if (pred(messages_[next])) {
          found = next;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<Line> Conversation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  // --- I/O thread only ---

  void OnOpen(Handle h) {
    open_.insert(h);
    bool asPlugin = !hasPlugin_;
    if (asPlugin) {
      plugin_ = h;
      hasPlugin_ = true;
      pluginSpoke_ = false;
    } else {
      inspectors_.insert(h);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++openCount_;
      if (asPlugin) connected_ = true;
    }
    changed_.notify_all();
    Report(asPlugin ? Peer::Plugin : Peer::Inspector, true);
  }

  void OnClose(Handle h) {
    open_.erase(h);
    bool wasPlugin = hasPlugin_ && SameConnection(h, plugin_);
    if (wasPlugin) {
      hasPlugin_ = false;
      plugin_.reset();
    } else {
      inspectors_.erase(h);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --openCount_;
      if (wasPlugin) connected_ = false;
    }
    changed_.notify_all();
    Report(wasPlugin ? Peer::Plugin : Peer::Inspector, false);
  }

  void OnMessage(Handle h, WsServer::message_ptr m) {
    Message message{m->get_opcode() == websocketpp::frame::opcode::binary, m->get_payload(),
                    std::chrono::steady_clock::now()};
    bool fromPlugin = hasPlugin_ && SameConnection(h, plugin_);
    if (fromPlugin && !pluginSpoke_) {
      pluginSpoke_ = true;
      // A page that opened first and says it is an inspector is not the plug-in.
      if (!message.binary && EventName(message.text) == "registerPropertyInspector") {
        Reclassify(h);
        fromPlugin = false;
      }
    } else if (!fromPlugin && !hasPlugin_ && !message.binary &&
               EventName(message.text) == "registerPlugin") {
      inspectors_.erase(h);
      plugin_ = h;
      hasPlugin_ = true;
      pluginSpoke_ = true;
      fromPlugin = true;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
      }
      Report(Peer::Inspector, false);
      Report(Peer::Plugin, true);
    }

    Record(fromPlugin ? Direction::PluginToHost : Direction::InspectorToHost, message);
    if (message.binary) return;
    auto outgoing =
        fromPlugin ? router_.FromPlugin(message.text) : router_.FromInspector(message.text);
    for (const HostRouter::Outgoing& out : outgoing) {
      if (out.to == HostRouter::Target::Plugin) {
        if (hasPlugin_) SendOn(plugin_, Direction::HostToPlugin, out.text, false);
      } else {
        for (const Handle& i : inspectors_) SendOn(i, Direction::HostToInspector, out.text, false);
      }
    }
  }

  void Reclassify(const Handle& h) {
    hasPlugin_ = false;
    plugin_.reset();
    inspectors_.insert(h);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = false;
    }
    changed_.notify_all();
    Report(Peer::Plugin, false);
    Report(Peer::Inspector, true);
  }

  void SendOn(const Handle& h, Direction direction, const std::string& bytes, bool binary) {
    websocketpp::lib::error_code ec;
    ws_.send(h, bytes,
             binary ? websocketpp::frame::opcode::binary : websocketpp::frame::opcode::text, ec);
    if (!ec) Record(direction, Message{binary, bytes, std::chrono::steady_clock::now()});
  }

  void Record(Direction direction, const Message& message) {
    Line line{direction, message};
    // The observer sees the line before any waiter can, so what a waiter
    // prints after its wait follows the line on the console too.
    if (options_.onLine) options_.onLine(line);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (direction == Direction::PluginToHost) messages_.push_back(message);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }

  void Report(Peer peer, bool open) {
    if (options_.onConnection) options_.onConnection(peer, open);
  }

  Options options_;
  KeyRegistry keys_;
  HostRouter router_;
  asio::io_context io_;  // declared before ws_, which refers to it
  WsServer ws_;
  int port_ = 0;
  std::chrono::steady_clock::time_point start_;

  // Touched only on the I/O thread.
  Handle plugin_;
  bool hasPlugin_ = false;
  bool pluginSpoke_ = false;
  HandleSet inspectors_;
  HandleSet open_;

  mutable std::mutex mutex_;  // guards messages_, lines_, connected_ and openCount_
  std::condition_variable changed_;
  std::vector<Message> messages_;
  std::vector<Line> lines_;
  bool connected_ = false;
  int openCount_ = 0;

  std::thread ioThread_;
};

FakeHost::FakeHost() : FakeHost(Options{}) {}
FakeHost::FakeHost(Options options) : server_(std::make_unique<Server>(std::move(options))) {}
FakeHost::~FakeHost() = default;

int FakeHost::Port() const { return server_->Port(); }
std::chrono::steady_clock::time_point FakeHost::StartTime() const { return server_->StartTime(); }

bool FakeHost::WaitForConnection(std::chrono::milliseconds timeout) {
  return server_->WaitForConnected(true, timeout);
}
bool FakeHost::Connected() const { return server_->Connected(); }
bool FakeHost::WaitForDisconnect(std::chrono::milliseconds timeout) {
  return server_->WaitForConnected(false, timeout);
}

void FakeHost::SendText(const std::string& text) {
  server_->Send(Direction::HostToPlugin, text, false);
}
void FakeHost::SendBinary(const std::string& bytes) {
  server_->Send(Direction::HostToPlugin, bytes, true);
}
void FakeHost::SendEvent(const nlohmann::json& event) { SendText(event.dump()); }
void FakeHost::SendToInspectors(const std::string& text) {
  server_->Send(Direction::HostToInspector, text, false);
}
void FakeHost::CloseConnection() { server_->ClosePlugin(); }

std::vector<FakeHost::Message> FakeHost::Messages() const { return server_->Messages(); }
size_t FakeHost::MessageCount() const { return server_->MessageCount(); }
bool FakeHost::WaitForMessageCount(size_t n, std::chrono::milliseconds timeout) {
  return server_->WaitForMessageCount(n, timeout);
}
std::optional<size_t> FakeHost::WaitFor(std::function<bool(const Message&)> pred,
                                        std::chrono::milliseconds timeout, size_t from) {
  return server_->WaitFor(pred, timeout, from);
}
std::vector<FakeHost::Line> FakeHost::Conversation() const { return server_->Conversation(); }
KeyRegistry& FakeHost::Keys() { return server_->Keys(); }
void FakeHost::AnswerGlobalSettings(bool answer) { server_->Router().AnswerGlobalSettings(answer); }
