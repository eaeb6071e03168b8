// The inbound dispatch: one text message from the host, parsed with the
// nesting bound, handed to the plugin's handler for its event with the
// members that event carries. Missing members and members of the wrong type
// read as "" (strings) and null (objects); unknown events are ignored.
//
//   DispatchInboundMessage(R"({"event":"keyUp","context":"c",...})", plugin);
#pragma once

#include <string>

class ESDBasePlugin;

// Throws nothing: whatever goes wrong with one message (bad JSON, nesting
// past the bound, which is logged, a handler's error) drops that message only.
void DispatchInboundMessage(const std::string& text, ESDBasePlugin& plugin);
