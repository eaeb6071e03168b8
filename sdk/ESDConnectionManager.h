// The plug-in's one WebSocket link to the host: connects, registers, dispatches
// every inbound event to the plugin and sends the outbound commands.
//
// Threads: Run() makes the calling thread the I/O thread; every plugin handler
// and every timer armed on GetIOContext() runs there. Outbound commands may be
// issued from any thread: on the I/O thread they are sent at once, on any other
// thread the serialised text is posted to the I/O thread and sent there, so the
// WebSocket connection is only ever touched by one thread.
//
// Outbound bounds: while the connection holds 64 KB or more unwritten (the
// host is not reading), further messages wait in an ESDOutboundQueue, where
// a context's newer "setState" and newer "setGlobalSettings" supersede their
// older ones and, past 4 MB in all, other messages are dropped (logged once each time it fills);
// the queue is handed to the connection as it drains.
//
// Termination requests (opt-in, see EndOnTerminationRequests): SIGTERM, SIGINT
// and SIGHUP, and on Windows the console's control events and the end of the
// session, tell the plugin that the link has ended (so that it lets go of
// whatever it holds) and then close the connection; Run() returns at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/ESDInboundDispatch.h"
#include "sdk/ESDOutboundQueue.h"
#include "sdk/ESDWebSocket.h"
#include "sdk/ThreadChecker.h"

class ESDBasePlugin;

class ESDConnectionManager {
 public:
  ESDConnectionManager(int port, const std::string& pluginUUID, const std::string& registerEvent,
                       ESDBasePlugin* plugin);

  ~ESDConnectionManager();

  ESDConnectionManager(const ESDConnectionManager&) = delete;
  ESDConnectionManager& operator=(const ESDConnectionManager&) = delete;

  // How Run() went, for the entry to tell a person at a terminal.
  enum class LinkOutcome {
    Ended,           // the link was open (or was asked to end) and has ended
    PortOutOfRange,  // the port is not in 1..65535: nothing was connected
    Unreachable,     // the connection failed before it opened
  };
  struct RunResult {
    LinkOutcome outcome = LinkOutcome::Ended;
    std::string detail;  // for Unreachable: why, in the library's words
  };

  // Connects to ws://127.0.0.1:<port> and runs the link on the calling thread
  // until it has ended and nothing is pending on the I/O loop.
  RunResult Run();

  // From now on Run() also watches for requests to end the process (see the
  // top of this file). Call before Run(), from the thread that will run it.
  void EndOnTerminationRequests();

  // The I/O context that Run() created; empty before Run().
  std::shared_ptr<asio::io_context> GetIOContext() const;

  // Outbound commands; see the host protocol for each message's members.
  void SetTitle(const std::string& title, const std::string& context, int target, int state);
  void SetImage(const std::string& image, const std::string& context, int target, int state);
  void ShowAlert(const std::string& context);
  void ShowOk(const std::string& context);
  void SetSettings(const nlohmann::json& settings, const std::string& context);
  void SetState(int state, const std::string& context);
  void SendToPropertyInspector(const std::string& action, const std::string& context,
                               const nlohmann::json& payload);
  // A dial's touch strip: "setFeedback" sets the layout's items by key
  // ({"value":"42 %","indicator":42}), "setFeedbackLayout" chooses the layout
  // ("$B1"), "setTriggerDescription" the texts shown for push, rotate and touch
  // (an empty text is left out).
  void SetFeedback(const nlohmann::json& payload, const std::string& context);
  void SetFeedbackLayout(const std::string& layout, const std::string& context);
  void SetTriggerDescription(const std::string& push, const std::string& rotate,
                             const std::string& touch, const std::string& context);
  void SwitchToProfile(const std::string& deviceId, const std::string& profileName);
  void LogMessage(const std::string& message);
  // Whether the registration has been sent on the link (any thread).
  bool RegistrationSent() const { return registrationSent.load(); }
  void GetGlobalSettings();
  void SetGlobalSettings(const nlohmann::json& settings);

  // Sees every outbound text on the I/O thread just before it is sent or
  // dropped, for fuzzers that check what the keys show without a host. Set
  // it while the I/O thread does not run.
  void SetOutboundObserver(std::function<void(const std::string&)> observer);

 private:
  void OnOpen(websocketpp::connection_hdl handle);
  void OnFail(websocketpp::connection_hdl handle);
  void OnClose(websocketpp::connection_hdl handle);
  // Tells the plugin (once); websocketpp calls either OnFail (never opened) or
  // OnClose, and a termination request calls it before closing.
  void LinkEnded();
  // I/O thread: waits for the next termination signal.
  void WatchSignals();
  // I/O thread: the plugin lets go first, then the connection is closed.
  void EndOnRequest(const std::string& why);
  // Run() without its bookkeeping; raises the library's exception.
  void RunLink();
  // Any thread: true once Run() has returned (waits at most `bound`).
  bool WaitForRunToReturn(std::chrono::milliseconds bound);
  void MarkRunReturned();
  void OnMessage(websocketpp::connection_hdl handle, WebsocketClient::message_ptr message);

  // Serialises on the calling thread (invalid UTF-8 raises here), then sends.
  // `supersedeKey`: what the message sets when only its newest copy matters
  // (a "setState"'s context), which supersedes its older one.
  void Send(const nlohmann::json& message, const std::string& supersedeKey = std::string());
  // Sends text already serialised, from any thread.
  void SendSerialized(std::string text, const std::string& supersedeKey = std::string());
  // I/O thread only, like the three below.
  void SendText(std::string text, const std::string& supersedeKey);
  void ArmDrain();
  void Drain();
  void DropWaiting();

  int port = 0;
  std::string pluginUUID;
  std::string registerEvent;
  ESDBasePlugin* plugin = nullptr;
  // Written only in Run(), before the connection is queued; read-only after.
  // The I/O context is declared before the client so that it outlives it: the
  // client's resolver and sockets belong to the context's services.
  std::shared_ptr<asio::io_context> ioContext;
  websocketpp::connection_hdl connectionHandle;
  // The I/O thread: Run() binds it to its caller. Checked wherever the
  // members below are touched.
  HUSHKEY_THREAD_CHECKER(ioThread);
  // Touched only on the I/O thread once Run() has started, like everything
  // down to result.
  WebsocketClient websocket;
  ESDInboundDispatcher inbound;
  ESDOutboundQueue waiting;
  std::unique_ptr<asio::steady_timer> drainTimer;  // made in Run()
  bool drainArmed = false;
  bool overflowLogged = false;  // since the queue was last empty
  bool sendingNotice = false;   // the overflow line itself is never dropped
  std::function<void(const std::string&)> outboundObserver;
  bool opened = false;
  std::atomic<bool> registrationSent{false};  // any thread reads it
  bool linkEnded = false;                     // the plugin has been told
  bool endOnTerminationRequests = false;
  // Made in Run(), gone when it returns. Declared here only: asio's
  // configuration must be read after the standard library's headers.
  struct TerminationSignals;
  std::unique_ptr<TerminationSignals> terminationSignals;
  RunResult result;

  std::mutex runReturnedMutex;  // guards runReturned
  std::condition_variable runReturnedChanged;
  bool runReturned = false;
};
