// A stand-in for the host application: a WebSocket server on 127.0.0.1 that
// accepts the plug-in's connection, records every message that the plug-in
// sends (with its frame type, in arrival order) and sends host events back.
//
// Property-inspector pages may connect too. The plug-in connection is the
// first one that opens while no plug-in is connected, unless its first message
// is "registerPropertyInspector"; every other connection counts as a property
// inspector, and its messages are routed as the host routes them (HostRouter).
//
//   FakeHost host;                                   // listens at once
//   // start the plug-in with host.Port() ...
//   host.WaitForConnection(std::chrono::seconds(10));
//   host.SendEvent(FakeHost::KeyEvent("keyUp", "com.velquist.hushkey.mute", "k1", settings));
//   auto i = host.WaitFor([](const FakeHost::Message& m) { return m.text.find("setState") !=
//   std::string::npos; },
//                         std::chrono::seconds(10));
//   host.CloseConnection();
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakehost/KeyRegistry.h"

class FakeHost {
 public:
  // One WebSocket message, as received (or sent) by the host.
  struct Message {
    bool binary = false;
    std::string text;  // the frame's bytes, also for a binary frame
    std::chrono::steady_clock::time_point at;
  };

  // Who sent a line of the conversation to whom.
  enum class Direction { PluginToHost, HostToPlugin, InspectorToHost, HostToInspector };

  // One line of the whole conversation, in the order it happened.
  struct Line {
    Direction direction;
    Message message;
  };

  // Connection changes, reported to Options::onConnection.
  enum class Peer { Plugin, Inspector };

  struct Options {
    uint16_t port = 0;  // 0: the system picks a free port
    // Both observers run on the host's I/O thread, so they must be quick and
    // must not call the Wait... operations (those would wait for themselves).
    std::function<void(const Line&)> onLine;
    std::function<void(Peer, bool open)> onConnection;
    // Speak like OpenDeck on the link (tools/fakehost/OpenDeckWire.h): its
    // dotted contexts and key events' members there, the callers' names in
    // everything recorded and routed.
    bool openDeck = false;
    // With openDeck: a message of the plug-in that OpenDeck would refuse to
    // decode, as "<why>: <text>" (on the I/O thread, like onLine).
    std::function<void(const std::string&)> onRefusal;
  };

  FakeHost();
  explicit FakeHost(Options options);
  // Closes every connection and stops the I/O thread (joins it).
  ~FakeHost();

  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The TCP port that the host listens on, e.g. 41873.
  int Port() const;
  // When the host started listening; the zero point of printed timestamps.
  std::chrono::steady_clock::time_point StartTime() const;

  // True once a plug-in connection is open (waits at most `timeout`).
  bool WaitForConnection(std::chrono::milliseconds timeout);
  bool Connected() const;
  // True once no plug-in connection is open (waits at most `timeout`).
  bool WaitForDisconnect(std::chrono::milliseconds timeout);

  // Send to the plug-in connection; nothing happens when none is open.
  // Callable from any thread: the send itself runs on the I/O thread.
  void SendText(const std::string& text);
  void SendBinary(const std::string& bytes);
  void SendEvent(const nlohmann::json& event);  // compact text
  // Send a text to every property-inspector connection.
  void SendToInspectors(const std::string& text);
  // The host closes the plug-in connection (normal close).
  void CloseConnection();

  // Every message received from the plug-in connection(s), in arrival order.
  std::vector<Message> Messages() const;
  size_t MessageCount() const;
  bool WaitForMessageCount(size_t n, std::chrono::milliseconds timeout);
  // Waits for the first plug-in message at index >= from that matches pred;
  // returns its index in Messages(), or nullopt after the timeout.
  std::optional<size_t> WaitFor(std::function<bool(const Message&)> pred,
                                std::chrono::milliseconds timeout, size_t from = 0);

  // The whole conversation, both directions, property inspectors included.
  // With Options::openDeck, the lines from the host to the plug-in are as
  // they went on the link; the plug-in's own carry the callers' names.
  std::vector<Line> Conversation() const;
  // With Options::openDeck: each message of the plug-in that OpenDeck would
  // refuse to decode, as onRefusal gets it.
  std::vector<std::string> Refusals() const;

  // The keys the host knows (context -> action, settings, coordinates); kept
  // up to date by the plug-in's "setSettings" and the inspectors' requests.
  KeyRegistry& Keys();
  // Whether the plug-in's "getGlobalSettings" is answered with the stored
  // global settings (Keys().GlobalSettings()), as it is by default.
  void AnswerGlobalSettings(bool answer);

  // Host events exactly as the host sends them. KeyEvent serves "keyDown",
  // "keyUp", "willAppear", "willDisappear" and "didReceiveSettings":
  // {"action":..,"context":..,"device":..,"event":..,
  //  "payload":{"coordinates":{"column":0,"row":0},"isInMultiAction":false,"settings":..}}
  static nlohmann::json KeyEvent(const std::string& event, const std::string& action,
                                 const std::string& context, const nlohmann::json& settings,
                                 const std::string& device = "dev1",
                                 const nlohmann::json& coordinates = {{"column", 0}, {"row", 0}});
  // The same for a dial (an "Encoder" controller): "willAppear", "dialRotate",
  // "dialDown", "dialUp", "touchTap", ...; `members` go into the payload
  // beside the settings, e.g. {"ticks":2,"pressed":false}:
  // {"action":..,"context":..,"device":..,"event":..,
  //  "payload":{"controller":"Encoder","coordinates":{"column":0,"row":0},"settings":..,...}}
  static nlohmann::json DialEvent(const std::string& event, const std::string& action,
                                  const std::string& context, const nlohmann::json& settings,
                                  const nlohmann::json& members = nlohmann::json::object(),
                                  const std::string& device = "dev1",
                                  const nlohmann::json& coordinates = {{"column", 0}, {"row", 0}});
  // {"action":..,"context":..,"event":"sendToPlugin","payload":..}
  static nlohmann::json SendToPlugin(const std::string& action, const std::string& context,
                                     const nlohmann::json& payload);

 private:
  class Server;
  std::unique_ptr<Server> server;
};
