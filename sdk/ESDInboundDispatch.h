// The inbound dispatch: one text message from the host, parsed with the
// nesting bound, handed to the plugin's handler for its event with the
// members that event carries. Missing members and members of the wrong type
// read as "" (strings) and null (objects); unknown events are ignored.
//
//   DispatchInboundMessage(R"({"event":"keyUp","context":"c",...})", plugin);
//
// ESDInboundDispatcher does the same, with the same handler calls for every
// text, but reads a key press in the host's plain shape (sdk/ESDKeyEventScan.h)
// without building its document, and keeps each key's payload document while
// the text of its settings stays the same.
//
//   ESDInboundDispatcher inbound;
//   inbound.Dispatch(text, plugin);
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "sdk/ESDKeyEventScan.h"

class ESDBasePlugin;

// Throws nothing: whatever goes wrong with one message (bad JSON, nesting
// past the bound, which is logged, a handler's error) drops that message only.
void DispatchInboundMessage(const std::string& text, ESDBasePlugin& plugin);

// Not thread-safe: the connection manager's I/O thread owns it.
class ESDInboundDispatcher {
 public:
  // Throws nothing, like DispatchInboundMessage.
  void Dispatch(const std::string& text, ESDBasePlugin& plugin);

 private:
  // A key's last press, as its handlers get it.
  struct HeldKey {
    std::string action;
    std::string device;
    std::string settingsText;   // the text that `payload`'s settings were read from
    std::string resourcesText;  // and its resources
    nlohmann::json payload;
  };
  using HeldKeys = std::map<std::string, HeldKey, std::less<>>;

  // The held key of the press's context, brought up to date with the press;
  // null when its settings are not JSON after all.
  HeldKeys::value_type* Hold(const ESDKeyEventScan::KeyEvent& press);

  // Past this many keys pressed, the held ones are let go (a host that makes
  // up contexts must not make the map grow).
  static constexpr std::size_t kMaxHeldKeys = 256;
  HeldKeys held;
};
