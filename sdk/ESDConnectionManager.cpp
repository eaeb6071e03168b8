#include "sdk/ESDConnectionManager.h"

#include <fmt/format.h>

#include <asio/signal_set.hpp>
#include <charconv>
#include <chrono>
#include <csignal>
#include <functional>
#include <utility>

#include "sdk/ESDBasePlugin.h"
#include "sdk/ESDInboundDispatch.h"
#include "sdk/ESDLog.h"
#ifdef _WIN32
#include "sdk/ESDSessionEndWatch.h"
#endif

namespace {

using nlohmann::json;

// The connection writes at most this much ahead of the host's reading; the
// rest waits in waiting, where it can still be superseded.
constexpr std::size_t kHandOverBytes = 64 * 1024;
// What may be waiting for the host in all (waiting and the connection's).
constexpr std::size_t kWaitingCapBytes = 4 * 1024 * 1024;
// How often a full connection is looked at again.
constexpr std::chrono::milliseconds kDrainInterval{10};

// The supersede key of "setGlobalSettings" in the outbound queue, where a
// setState's key is its context; a host's contexts never start with a
// control character.
const std::string kGlobalSettingsKey = "\x01setGlobalSettings";

// The 22-character prefix that SetImage puts in front of bare image data.
const std::string kPngDataPrefix = "data:image/png;base64,";

constexpr long kHandshakeTimeoutMs = 500;
// After a termination request the host gets a close frame, but the process
// waits only this long for its answer: it is about to be gone either way.
constexpr long kEndRequestCloseTimeoutMs = 50;
#ifdef _WIN32
// How long a Windows session-end handler waits for the link to end; the
// system ends the process when the handler returns (and after 5 s anyway).
constexpr std::chrono::milliseconds kSessionEndWait{3000};
#endif

const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
#ifdef SIGHUP
    case SIGHUP:
      return "SIGHUP";
#endif
    default:
      return "a signal";
  }
}

// True when the JSON library writes `text` as it is between quotes: printable
// ASCII without '"' and '\\'.
bool IsVerbatimJsonText(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      return false;
    }
  }
  return true;
}

}  // namespace

ESDConnectionManager::ESDConnectionManager(int port, const std::string& pluginUUID,
                                           const std::string& registerEvent, ESDBasePlugin* plugin)
    : port(port),
      pluginUUID(pluginUUID),
      registerEvent(registerEvent),
      plugin(plugin),
      waiting(kWaitingCapBytes) {
  if (plugin != nullptr) {
    plugin->SetConnectionManager(this);
  }
}

struct ESDConnectionManager::TerminationSignals {
  explicit TerminationSignals(asio::io_context& ioContext) : set(ioContext, SIGTERM, SIGINT) {
#ifdef SIGHUP
    set.add(SIGHUP);
#endif
  }
  asio::signal_set set;
};

ESDConnectionManager::~ESDConnectionManager() = default;

ESDConnectionManager::RunResult ESDConnectionManager::Run() {
  // The caller becomes the I/O thread, also when another thread made the
  // manager (or ran an earlier link).
  HUSHKEY_BIND_THREAD(ioThread);
  try {
    RunLink();
  } catch (const websocketpp::exception& exception) {
    // The link cannot be set up or has failed; Run just ends.
    result = opened ? RunResult{} : RunResult{LinkOutcome::Unreachable, exception.what()};
  }
  // Gives the signals their default action back.
  terminationSignals.reset();
  MarkRunReturned();
#ifdef _WIN32
  ESDSessionEndWatch::Stop();  // after MarkRunReturned, which a running request waits for
#endif
  return result;
}

void ESDConnectionManager::EndOnTerminationRequests() { endOnTerminationRequests = true; }

void ESDConnectionManager::RunLink() {
  // The library would otherwise print to the console.
  websocket.clear_access_channels(websocketpp::log::alevel::all);
  websocket.clear_error_channels(websocketpp::log::elevel::all);

  auto context = std::make_shared<asio::io_context>();
  websocket.init_asio(context.get());
  ioContext = context;
  DisableNagle(websocket);
  drainTimer = std::make_unique<asio::steady_timer>(*context);

  // The URI parser would take a port above 65535 modulo 65536.
  if (port < 1 || port > 65535) {
    result.outcome = LinkOutcome::PortOutOfRange;
    return;
  }

  // The connection copies the handlers when it is created, so they are set first.
  using std::placeholders::_1;
  using std::placeholders::_2;
  websocket.set_open_handler(std::bind(&ESDConnectionManager::OnOpen, this, _1));
  websocket.set_fail_handler(std::bind(&ESDConnectionManager::OnFail, this, _1));
  websocket.set_close_handler(std::bind(&ESDConnectionManager::OnClose, this, _1));
  websocket.set_message_handler(std::bind(&ESDConnectionManager::OnMessage, this, _1, _2));

  const std::string uri = "ws://127.0.0.1:" + std::to_string(port);
  websocketpp::lib::error_code error;
  WebsocketClient::connection_ptr connection = websocket.get_connection(uri, error);
  if (error) {
    result = RunResult{LinkOutcome::Unreachable, error.message()};
    return;
  }
  // The library waits 5 s for each by default; a host that never answers
  // the upgrade, or never closes after its close frame, must not keep the
  // process that long. Both bounds run on ESDClock (sdk/ESDWebSocket.h).
  connection->set_open_handshake_timeout(kHandshakeTimeoutMs);
  connection->set_close_handshake_timeout(kHandshakeTimeoutMs);
  connectionHandle = connection->get_handle();

  if (endOnTerminationRequests) {
    terminationSignals = std::make_unique<TerminationSignals>(*context);
    WatchSignals();
#ifdef _WIN32
    // Runs on a system thread or the watch's own: the I/O thread does the
    // work, and the caller waits for it because the system ends the process
    // as soon as the caller returns.
    ESDSessionEndWatch::Start([this, context](const std::string& why) {
      asio::post(*context, [this, why] { EndOnRequest(why); });
      WaitForRunToReturn(kSessionEndWait);
    });
#endif
  }

  websocket.connect(connection);

  // Nothing keeps the loop alive artificially: it returns once the
  // connection is gone and no handler or timer is pending (the signal watch
  // is cancelled when the link ends).
  context->run();
}

// Any thread.
bool ESDConnectionManager::WaitForRunToReturn(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(runReturnedMutex);
  return runReturnedChanged.wait_for(lock, bound, [this] { return runReturned; });
}

void ESDConnectionManager::MarkRunReturned() {
  {
    std::lock_guard<std::mutex> lock(runReturnedMutex);
    runReturned = true;
  }
  runReturnedChanged.notify_all();
}

// Runs on the I/O thread.
void ESDConnectionManager::WatchSignals() {
  terminationSignals->set.async_wait([this](const asio::error_code& error, int signal) {
    HUSHKEY_CHECK_THREAD(ioThread);
    if (error) {
      return;  // cancelled: the link has ended
    }
    // Not armed again: the set stays registered until Run returns, so a
    // second signal meanwhile is swallowed instead of killing the process
    // while it lets go.
    EndOnRequest(SignalName(signal));
  });
}

// Runs on the I/O thread.
void ESDConnectionManager::EndOnRequest(const std::string& why) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (linkEnded) {
    return;
  }
  // The plugin lets go of what it holds before anything else happens.
  LinkEnded();
  ESDLog::Write(__FILE__, fmt::format("Ending on {}", why));

  websocketpp::lib::error_code error;
  const WebsocketClient::connection_ptr connection =
      websocket.get_con_from_hdl(connectionHandle, error);
  if (!error && connection->get_state() == websocketpp::session::state::open) {
    connection->set_close_handshake_timeout(kEndRequestCloseTimeoutMs);
    connection->close(websocketpp::close::status::going_away, "", error);
    if (!error) {
      return;  // Run returns once the close is done or its short bound has passed
    }
  }
  // Still connecting, or closing already: nothing to wait for.
  ioContext->stop();
}

std::shared_ptr<asio::io_context> ESDConnectionManager::GetIOContext() const { return ioContext; }

// Runs on the I/O thread.
void ESDConnectionManager::OnOpen(websocketpp::connection_hdl /*handle*/) {
  HUSHKEY_CHECK_THREAD(ioThread);
  opened = true;
  Send(json{{"event", registerEvent}, {"uuid", pluginUUID}});
  registrationSent.store(true);
  // What was logged before the link was up follows the registration.
  ESDLog::LinkUp(this);
  if (plugin != nullptr) {
    plugin->HandleRegistrationSent();
  }
}

// Runs on the I/O thread. Run returns once the plugin has finished with it
// and nothing else is pending.
void ESDConnectionManager::OnFail(websocketpp::connection_hdl handle) {
  HUSHKEY_CHECK_THREAD(ioThread);
  websocketpp::lib::error_code error;
  const WebsocketClient::connection_ptr connection = websocket.get_con_from_hdl(handle, error);
  result =
      RunResult{LinkOutcome::Unreachable, error ? error.message() : connection->get_ec().message()};
  LinkEnded();
}

// Runs on the I/O thread, like OnFail.
void ESDConnectionManager::OnClose(websocketpp::connection_hdl /*handle*/) {
  HUSHKEY_CHECK_THREAD(ioThread);
  LinkEnded();
}

void ESDConnectionManager::LinkEnded() {
  HUSHKEY_CHECK_THREAD(ioThread);
  DropWaiting();
  if (terminationSignals) {
    asio::error_code ignored;
    terminationSignals->set.cancel(ignored);  // the watch must not keep the loop alive
  }
  if (linkEnded) {
    return;
  }
  linkEnded = true;
  if (plugin == nullptr) {
    return;
  }
  // The link is gone either way; nothing may escape into the I/O loop.
  try {
    plugin->HandleLinkClosed();
  } catch (const std::exception& exception) {
    // The link is gone either way; nothing may escape into the I/O loop.
    ESDLog::Write(__FILE__, fmt::format("Link closed: the plugin raised {}", exception.what()));
  } catch (...) {
    ESDLog::Write(__FILE__, "Link closed: the plugin raised an unknown exception");
  }
}

// Runs on the I/O thread, one message at a time.
void ESDConnectionManager::OnMessage(websocketpp::connection_hdl /*handle*/,
                                     WebsocketClient::message_ptr message) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (!message || message->get_opcode() != websocketpp::frame::opcode::text) {
    return;
  }
  inbound.Dispatch(message->get_payload(), *plugin);
}

void ESDConnectionManager::Send(const json& message, const std::string& supersedeKey) {
  // Serialised here, on the caller's thread, so that invalid UTF-8 raises to
  // the caller (compact, keys sorted, UTF-8 kept as it is).
  SendSerialized(message.dump(), supersedeKey);
}

void ESDConnectionManager::SendSerialized(std::string text, const std::string& supersedeKey) {
  const std::shared_ptr<asio::io_context>& context = ioContext;
  if (!context) {
    return;  // before Run(): there is no connection to send on
  }
  if (context->get_executor().running_in_this_thread()) {
    SendText(std::move(text), supersedeKey);
    return;
  }
  // websocketpp's connection is not safe against a send racing with its own
  // teardown on the I/O thread, so other threads hand the text over. Posted
  // handlers run in order, which keeps each thread's commands in order.
  asio::post(*context, [this, text = std::move(text), supersedeKey]() mutable {
    SendText(std::move(text), supersedeKey);
  });
}

// Runs on the I/O thread.
void ESDConnectionManager::SetOutboundObserver(std::function<void(const std::string&)> observer) {
  HUSHKEY_CHECK_THREAD(ioThread);
  outboundObserver = std::move(observer);
}

void ESDConnectionManager::SendText(std::string text, const std::string& supersedeKey) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (outboundObserver) {
    outboundObserver(text);
  }
  websocketpp::lib::error_code error;
  const WebsocketClient::connection_ptr connection =
      websocket.get_con_from_hdl(connectionHandle, error);
  if (error || connection->get_state() != websocketpp::session::state::open) {
    return;  // not open (yet, or any more): dropped
  }
  if (waiting.Empty() && connection->get_buffered_amount() < kHandOverBytes) {
    connection->send(text, websocketpp::frame::opcode::text);
    return;
  }
  const std::size_t inFlight = sendingNotice ? 0 : connection->get_buffered_amount();
  if (waiting.Push(std::move(text), supersedeKey, inFlight) == ESDOutboundQueue::Outcome::Dropped &&
      !overflowLogged) {
    overflowLogged = true;
    sendingNotice = true;
    ESDLog::Write(__FILE__,
                  fmt::format("The host is not reading: more than {} bytes wait for it; "
                              "dropping messages other than key states and the global settings",
                              kWaitingCapBytes));
    sendingNotice = false;
  }
  ArmDrain();
}

// Runs on the I/O thread.
void ESDConnectionManager::ArmDrain() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (drainArmed || !drainTimer) {
    return;
  }
  drainArmed = true;
  drainTimer->expires_after(kDrainInterval);
  // Runs on the I/O thread; DropWaiting cancels it when the link ends.
  drainTimer->async_wait([this](const asio::error_code& error) {
    HUSHKEY_CHECK_THREAD(ioThread);
    drainArmed = false;
    if (!error) {
      Drain();
    }
  });
}

// Runs on the I/O thread: hands over what the connection can take now.
void ESDConnectionManager::Drain() {
  HUSHKEY_CHECK_THREAD(ioThread);
  websocketpp::lib::error_code error;
  const WebsocketClient::connection_ptr connection =
      websocket.get_con_from_hdl(connectionHandle, error);
  if (error || connection->get_state() != websocketpp::session::state::open) {
    DropWaiting();
    return;
  }
  while (!waiting.Empty() && connection->get_buffered_amount() < kHandOverBytes) {
    connection->send(waiting.Pop(), websocketpp::frame::opcode::text);
  }
  if (waiting.Empty()) {
    overflowLogged = false;
    return;
  }
  ArmDrain();
}

// Runs on the I/O thread.
void ESDConnectionManager::DropWaiting() {
  HUSHKEY_CHECK_THREAD(ioThread);
  waiting.Clear();
  overflowLogged = false;
  if (drainTimer) {
    drainTimer->cancel();
  }
}

void ESDConnectionManager::SetTitle(const std::string& title, const std::string& context,
                                    int target, int state) {
  json payload{{"target", target}, {"title", title}};
  if (state >= 0) {
    payload["state"] = state;
  }
  Send(json{{"event", "setTitle"}, {"context", context}, {"payload", std::move(payload)}});
}

void ESDConnectionManager::SetImage(const std::string& image, const std::string& context,
                                    int target, int state) {
  // Bare base64 data (or any text but a PNG data URI) gets the PNG prefix.
  const bool sendAsIs =
      image.empty() || image.compare(0, kPngDataPrefix.size(), kPngDataPrefix) == 0;
  json payload{{"target", target}, {"image", sendAsIs ? image : kPngDataPrefix + image}};
  if (state >= 0) {
    payload["state"] = state;
  }
  Send(json{{"event", "setImage"}, {"context", context}, {"payload", std::move(payload)}});
}

void ESDConnectionManager::ShowAlert(const std::string& context) {
  Send(json{{"event", "showAlert"}, {"context", context}});
}

void ESDConnectionManager::ShowOk(const std::string& context) {
  Send(json{{"event", "showOk"}, {"context", context}});
}

void ESDConnectionManager::SetSettings(const json& settings, const std::string& context) {
  Send(json{{"event", "setSettings"}, {"context", context}, {"payload", settings}});
}

// Every key's state goes out on every change, so this text is written
// directly: byte for byte what Send's serialisation gives, for a context that
// needs no escaping (the host's contexts are hexadecimal). Any other context
// goes through the library, which escapes it and rejects invalid UTF-8.
void ESDConnectionManager::SetState(int state, const std::string& context) {
  if (!IsVerbatimJsonText(context)) {
    Send(json{{"event", "setState"}, {"context", context}, {"payload", {{"state", state}}}},
         context);
    return;
  }
  static constexpr char kBeforeContext[] = "{\"context\":\"";
  static constexpr char kBeforeState[] = "\",\"event\":\"setState\",\"payload\":{\"state\":";
  char number[16];
  const auto end = std::to_chars(number, number + sizeof number, state).ptr;
  std::string text;
  text.reserve(sizeof kBeforeContext + context.size() + sizeof kBeforeState + (end - number) + 2);
  text.append(kBeforeContext).append(context).append(kBeforeState).append(number, end).append("}}");
  SendSerialized(std::move(text), context);
}

void ESDConnectionManager::SetFeedback(const json& payload, const std::string& context) {
  Send(json{{"event", "setFeedback"}, {"context", context}, {"payload", payload}});
}

void ESDConnectionManager::SetFeedbackLayout(const std::string& layout,
                                             const std::string& context) {
  Send(json{
      {"event", "setFeedbackLayout"}, {"context", context}, {"payload", {{"layout", layout}}}});
}

void ESDConnectionManager::SetTriggerDescription(const std::string& push, const std::string& rotate,
                                                 const std::string& touch,
                                                 const std::string& context) {
  // An empty text is left out: the host then shows the manifest's text.
  json payload = json::object();
  const auto addText = [&payload](const char* trigger, const std::string& text) {
    if (!text.empty()) {
      payload[trigger] = text;
    }
  };
  addText("push", push);
  addText("rotate", rotate);
  addText("touch", touch);
  Send(json{
      {"event", "setTriggerDescription"}, {"context", context}, {"payload", std::move(payload)}});
}

void ESDConnectionManager::SendToPropertyInspector(const std::string& action,
                                                   const std::string& context,
                                                   const json& payload) {
  Send(json{{"event", "sendToPropertyInspector"},
            {"action", action},
            {"context", context},
            {"payload", payload}});
}

void ESDConnectionManager::SwitchToProfile(const std::string& deviceId,
                                           const std::string& profileName) {
  if (deviceId.empty()) {
    return;
  }
  json message{{"event", "switchToProfile"}, {"context", pluginUUID}, {"device", deviceId}};
  if (!profileName.empty()) {
    message["payload"] = json{{"profile", profileName}};
  }
  Send(message);
}

void ESDConnectionManager::LogMessage(const std::string& message) {
  if (message.empty()) {
    return;
  }
  Send(json{{"event", "logMessage"}, {"payload", {{"message", message}}}});
}

void ESDConnectionManager::GetGlobalSettings() {
  Send(json{{"event", "getGlobalSettings"}, {"context", pluginUUID}});
}

void ESDConnectionManager::SetGlobalSettings(const json& settings) {
  // Only the newest global settings matter, as only a key's newest state does:
  // a host that stops reading must not have them dropped.
  Send(json{{"event", "setGlobalSettings"}, {"context", pluginUUID}, {"payload", settings}},
       kGlobalSettingsKey);
}
