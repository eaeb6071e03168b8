/*
 * Runs a WebSocket server on the loopback address with one I/O thread that owns the sockets and
 * the peer roles. Calls from other threads post their sends and closes onto that thread, and read
 * results from copies kept under one mutex, whose condition variable wakes the Wait... operations.
 * A received message passes through OnMessage, which settles who sent it, translates it for
 * OpenDeck, records it, lets the router work out the answers and sends them through SendOn, which
 * records them in turn. The public FakeHost methods at the end just forward to Server.
 */
#include "tools/fakehost/FakeHost.h"

#include "sdk/TcpNoDelay.h"
#include "tools/fakehost/HostRouter.h"
#include "tools/fakehost/OpenDeckWire.h"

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

// A connection_hdl is a weak_ptr and has no operator==, so two handles are the same when neither
// is ordered before the other by owner. This still works once the connection has expired. Two
// empty handles also compare equal, so callers test hasPlugin first.
bool SameConnection(const Handle& a, const Handle& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// The parse runs with exceptions off: malformed text gives a discarded value, which is not an
// object, and so yields an empty name, as does an "event" that is missing or not a string.
std::string EventName(const std::string& text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return {};
  }
  auto it = message.find("event");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The server and everything it touches. websocketpp is used only on the I/O
// thread (ioThread); other threads post their work onto io.
class FakeHost::Server {
 public:
  // Listening is set up before the thread starts, so the port is known and peers can connect as
  // soon as the constructor returns. A failure to listen throws while there is no thread yet to
  // join.
  explicit Server(Options requested) : options(std::move(requested)), router(keys) {
    ws.clear_access_channels(websocketpp::log::alevel::all);
    ws.clear_error_channels(websocketpp::log::elevel::all);
    // The server shares this io_context, so work posted to io runs on the same thread as the
    // handlers and needs no lock against them.
    ws.init_asio(&io);
    ws.set_reuse_addr(true);
    DisableNagle(ws);
    ws.set_open_handler([this](Handle h) { OnOpen(h); });
    ws.set_close_handler([this](Handle h) { OnClose(h); });
    ws.set_message_handler([this](Handle h, WsServer::message_ptr m) { OnMessage(h, m); });
    ws.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.port));
    ws.start_accept();
    asio::error_code ec;
    // With options.port 0 the system has chosen the port by now, so it is read back from the
    // socket.
    port = ws.get_local_endpoint(ec).port();
    start = std::chrono::steady_clock::now();
    ioThread = std::thread([this] { io.run(); });
  }

  // The close requests are posted because ws belongs to the I/O thread. Passing ec keeps a
  // connection that is already going down from throwing.
  ~Server() {
    asio::post(io, [this] {
      websocketpp::lib::error_code ec;
      ws.stop_listening(ec);
      for (const Handle& h : open) {
        ws.close(h, websocketpp::close::status::going_away, "host ends", ec);
      }
    });
    // Give the peers a moment to complete the closing handshake; a peer that
    // does not answer must not hold the host up.
    {
      // OnClose lowers openCount as each handshake ends. With no connection open the wait returns
      // at once.
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(3), [this] { return openCount == 0; });
    }
    // stop() drops whatever is still pending, and the join must come before the members go, since
    // the handlers use them.
    io.stop();
    ioThread.join();
  }

  int Port() const { return port; }
  std::chrono::steady_clock::time_point StartTime() const { return start; }
  KeyRegistry& Keys() { return keys; }
  HostRouter& Router() { return router; }

  // Returns at once when the state already holds, so a timeout of 0 is a plain test.
  bool WaitForConnected(bool wanted, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return connected == wanted; });
  }

  bool WaitForMessageCount(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return messages.size() >= n; });
  }

  bool Connected() const {
    std::lock_guard<std::mutex> lock(mutex);
    return connected;
  }

  // The bytes move into the posted task, so the caller's string may go away. Whether a plug-in is
  // there is decided when the task runs, not when Send is called.
  void Send(Direction direction, std::string bytes, bool binary) {
    asio::post(io, [this, direction, bytes = std::move(bytes), binary] {
      if (direction == Direction::HostToPlugin) {
        if (hasPlugin) {
          SendOn(plugin, direction, bytes, binary);
        }
      } else {
        for (const Handle& h : inspectors) {
          SendOn(h, direction, bytes, binary);
        }
      }
    });
  }

  // This starts the closing handshake and returns. `connected` stays true until OnClose runs, so a
  // caller that needs the end must wait for it.
  void ClosePlugin() {
    asio::post(io, [this] {
      if (!hasPlugin) {
        return;
      }
      websocketpp::lib::error_code ec;
      ws.close(plugin, websocketpp::close::status::normal, "", ec);
    });
  }

  // Returns a copy, so the caller can walk it while new messages arrive.
  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }

  size_t MessageCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }

  // `next` outlives each wakeup, so a message is tested once. With from = 3 and five messages
  // stored, 3 and 4 are tested, then the wait goes on and the next arrival is tested alone. pred
  // runs with the mutex held, so it must not call back into the host's reading methods, which lock
  // it too.
  std::optional<size_t> WaitFor(const std::function<bool(const Message&)>& pred,
                                std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock<std::mutex> lock(mutex);
    std::optional<size_t> found;
    size_t next = from;
    changed.wait_for(lock, timeout, [&] {
      for (; next < messages.size(); ++next) {
        if (pred(messages[next])) {
          found = next;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<Line> Conversation() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }

  std::vector<std::string> Refusals() const {
    std::lock_guard<std::mutex> lock(mutex);
    return refusals;
  }

 private:
  // --- I/O thread only ---

  void OnOpen(Handle h) {
    open.insert(h);
    // The role is provisional: the peer has not said anything yet, and OnMessage may change it.
    bool asPlugin = !hasPlugin;
    if (asPlugin) {
      plugin = h;
      hasPlugin = true;
      pluginSpoke = false;
    } else {
      inspectors.insert(h);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++openCount;
      if (asPlugin) {
        connected = true;
      }
    }
    changed.notify_all();
    // Reported after the mutex is released, so the observer may read the host's state without
    // blocking itself.
    Report(asPlugin ? Peer::Plugin : Peer::Inspector, true);
  }

  void OnClose(Handle h) {
    open.erase(h);
    // The role is worked out before the handle is reset, because the shared state and the report
    // below depend on it.
    bool wasPlugin = hasPlugin && SameConnection(h, plugin);
    if (wasPlugin) {
      hasPlugin = false;
      plugin.reset();
    } else {
      inspectors.erase(h);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      --openCount;
      if (wasPlugin) {
        connected = false;
      }
    }
    changed.notify_all();
    Report(wasPlugin ? Peer::Plugin : Peer::Inspector, false);
  }

  void OnMessage(Handle h, WsServer::message_ptr m) {
    // The time is taken on arrival, before translation and routing add their own delay.
    Message message{m->get_opcode() == websocketpp::frame::opcode::binary, m->get_payload(),
                    std::chrono::steady_clock::now()};
    bool fromPlugin = hasPlugin && SameConnection(h, plugin);
    if (fromPlugin && !pluginSpoke) {
      pluginSpoke = true;
      // A page that opened first and says it is an inspector is not the plug-in.
      if (!message.binary && EventName(message.text) == "registerPropertyInspector") {
        Reclassify(h);
        fromPlugin = false;
      }
    } else if (!fromPlugin && !hasPlugin && !message.binary &&
               EventName(message.text) == "registerPlugin") {
      inspectors.erase(h);
      plugin = h;
      hasPlugin = true;
      pluginSpoke = true;
      fromPlugin = true;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // The waiters are woken by Record below, which runs for this same message.
        connected = true;
      }
      Report(Peer::Inspector, false);
      Report(Peer::Plugin, true);
    }

    if (fromPlugin && options.openDeck && !message.binary) {
      // The check sees the text as it came over the link, before the names are translated. A
      // refusal is just noted; the message is still recorded and routed.
      if (auto refusal = OpenDeckWire::Refusal(message.text)) {
        Refuse(*refusal + ": " + message.text);
      }
      message.text = wire.FromPlugin(message.text);
    }
    // Recorded before routing, so in the conversation a request stands ahead of its answers.
    Record(fromPlugin ? Direction::PluginToHost : Direction::InspectorToHost, message);
    if (message.binary) {
      return;
    }
    auto outgoing =
        fromPlugin ? router.FromPlugin(message.text) : router.FromInspector(message.text);
    for (const HostRouter::Outgoing& out : outgoing) {
      if (out.to == HostRouter::Target::Plugin) {
        // An inspector may speak while no plug-in is connected; what was meant for the plug-in is
        // then dropped.
        if (hasPlugin) {
          SendOn(plugin, Direction::HostToPlugin, out.text, false);
        }
      } else {
        for (const Handle& i : inspectors) {
          SendOn(i, Direction::HostToInspector, out.text, false);
        }
      }
    }
  }

  // The connection stays open and merely changes its role, so openCount is left alone.
  void Reclassify(const Handle& h) {
    hasPlugin = false;
    plugin.reset();
    inspectors.insert(h);
    {
      std::lock_guard<std::mutex> lock(mutex);
      connected = false;
    }
    changed.notify_all();
    Report(Peer::Plugin, false);
    Report(Peer::Inspector, true);
  }

  void SendOn(const Handle& h, Direction direction, const std::string& text, bool binary) {
    const std::string& bytes = direction == Direction::HostToPlugin && options.openDeck && !binary
                                   ? wire.ToPlugin(text)
                                   : text;
    websocketpp::lib::error_code ec;
    ws.send(h, bytes,
            binary ? websocketpp::frame::opcode::binary : websocketpp::frame::opcode::text, ec);
    // What is recorded is what went on the link, and a failed send leaves no line.
    if (!ec) {
      Record(direction, Message{binary, bytes, std::chrono::steady_clock::now()});
    }
  }

  void Record(Direction direction, const Message& message) {
    Line line{direction, message};
    // The observer sees the line before any waiter can, so what a waiter
    // prints after its wait follows the line on the console too.
    if (options.onLine) {
      options.onLine(line);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (direction == Direction::PluginToHost) {
        messages.push_back(message);
      }
      lines.push_back(line);
    }
    changed.notify_all();
  }

  void Refuse(const std::string& why) {
    if (options.onRefusal) {
      options.onRefusal(why);
    }
    // No waiter's condition looks at the refusals, so nothing is notified.
    std::lock_guard<std::mutex> lock(mutex);
    refusals.push_back(why);
  }

  void Report(Peer peer, bool opened) {
    if (options.onConnection) {
      options.onConnection(peer, opened);
    }
  }

  Options options;
  // Declared before router, which is constructed with a reference to it.
  KeyRegistry keys;
  HostRouter router;
  asio::io_context io;  // declared before ws, which refers to it
  WsServer ws;
  int port = 0;
  std::chrono::steady_clock::time_point start;

  // Touched only on the I/O thread.
  Handle plugin;
  bool hasPlugin = false;
  // Whether the present plug-in connection has sent its first message, the one that can still turn
  // it into an inspector.
  bool pluginSpoke = false;
  HandleSet inspectors;
  // Every open connection, whatever its role; the destructor closes these.
  HandleSet open;
  OpenDeckWire wire;  // used when options.openDeck

  mutable std::mutex mutex;  // guards messages, lines, refusals, connected and openCount
  // Shared by waits for different things, hence notify_all and a condition that each wait checks
  // again.
  std::condition_variable changed;
  std::vector<Message> messages;
  std::vector<Line> lines;
  std::vector<std::string> refusals;
  // The copies of hasPlugin and of the size of `open` that other threads may read.
  bool connected = false;
  int openCount = 0;

  std::thread ioThread;
};

FakeHost::FakeHost() : FakeHost(Options{}) {}
FakeHost::FakeHost(Options options) : server(std::make_unique<Server>(std::move(options))) {}
// Defined here because unique_ptr needs the complete Server type to delete it.
FakeHost::~FakeHost() = default;

int FakeHost::Port() const { return server->Port(); }
std::chrono::steady_clock::time_point FakeHost::StartTime() const { return server->StartTime(); }

bool FakeHost::WaitForConnection(std::chrono::milliseconds timeout) {
  return server->WaitForConnected(true, timeout);
}
bool FakeHost::Connected() const { return server->Connected(); }
bool FakeHost::WaitForDisconnect(std::chrono::milliseconds timeout) {
  return server->WaitForConnected(false, timeout);
}

void FakeHost::SendText(const std::string& text) {
  server->Send(Direction::HostToPlugin, text, false);
}
void FakeHost::SendBinary(const std::string& bytes) {
  server->Send(Direction::HostToPlugin, bytes, true);
}
// dump() throws on a string that is not valid UTF-8, before anything is posted.
void FakeHost::SendEvent(const nlohmann::json& event) { SendText(event.dump()); }
void FakeHost::SendToInspectors(const std::string& text) {
  server->Send(Direction::HostToInspector, text, false);
}
void FakeHost::CloseConnection() { server->ClosePlugin(); }

std::vector<FakeHost::Message> FakeHost::Messages() const { return server->Messages(); }
size_t FakeHost::MessageCount() const { return server->MessageCount(); }
bool FakeHost::WaitForMessageCount(size_t n, std::chrono::milliseconds timeout) {
  return server->WaitForMessageCount(n, timeout);
}
std::optional<size_t> FakeHost::WaitFor(std::function<bool(const Message&)> pred,
                                        std::chrono::milliseconds timeout, size_t from) {
  return server->WaitFor(pred, timeout, from);
}
std::vector<FakeHost::Line> FakeHost::Conversation() const { return server->Conversation(); }
std::vector<std::string> FakeHost::Refusals() const { return server->Refusals(); }
KeyRegistry& FakeHost::Keys() { return server->Keys(); }
// The router's flag is atomic, so it is set directly instead of through the I/O thread.
void FakeHost::AnswerGlobalSettings(bool answer) { server->Router().AnswerGlobalSettings(answer); }
