// A key press's text ("keyDown" or "keyUp") read in place, without building a
// document: every member is a view into the text, and the settings are kept
// as the text that was sent, so that a caller can tell unchanged settings by
// their bytes. Only the shape in which the host sends a key event is read
// here, a plain subset of JSON:
//   - the message's members: "event" ("keyDown" or "keyUp") and "payload"
//     (an object), and "action", "context" and "device", each at most once;
//   - the payload's members: "settings" and "resources" (objects),
//     "coordinates" ({"column":n,"row":n}), "controller" (a string, such as
//     "Keypad"), "state", "userDesiredState" and "isInMultiAction", each at
//     most once;
//   - strings of printable ASCII without escapes, integers from 0 to 18
//     digits without a sign, fraction or exponent, true and false.
// Anything else (another member, another type, an escape, a duplicate, text
// after the message, nesting past the bound) reads as nothing, and the caller
// parses the text as a document instead. The settings' and the resources'
// own texts are only delimited here; the caller parses them.
//
//   if (const auto press = ESDKeyEventScan::Scan(text)) Use(press->context);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ESDKeyEventScan {

struct Coordinates {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
};

struct KeyEvent {
  std::string_view event;  // "keyDown" or "keyUp"
  // Like the document's string members, "" when absent.
  std::string_view action;
  std::string_view context;
  std::string_view device;
  // The settings object as sent ("{...}"); empty when the payload has none.
  std::string_view settings;
  // The resources object as sent; empty when the payload has none.
  std::string_view resources;
  std::optional<std::string_view> controller;  // e.g. "Keypad"
  std::optional<Coordinates> coordinates;
  std::optional<std::uint64_t> state;
  std::optional<std::uint64_t> userDesiredState;
  std::optional<bool> isInMultiAction;
};

// The key event in `text`, or nothing when `text` is not one in the shape
// above or nests deeper than `maxDepth` levels (a flat object is one level).
std::optional<KeyEvent> Scan(std::string_view text, std::size_t maxDepth);

}  // namespace ESDKeyEventScan
