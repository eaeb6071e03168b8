#include "sdk/ESDKeyEventScan.h"

namespace {

using ESDKeyEventScan::Coordinates;
using ESDKeyEventScan::KeyEvent;

// Integers of up to this many digits fit the document's unsigned integer.
constexpr std::size_t kMaxDigits = 18;

// A cursor over the text. Each read skips the whitespace before it and
// returns false, leaving the result unset, when the text does not go on in
// the plain shape it reads.
class Reader {
 public:
  Reader(std::string_view text, std::size_t maxDepth) : text(text), maxDepth(maxDepth) {}

  bool AtEnd() {
    SkipSpace();
    return at == text.size();
  }

  bool Take(char c) {
    SkipSpace();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }

  // Printable ASCII between quotes, without escapes.
  bool PlainString(std::optional<std::string_view>& result) {
    if (!Take('"')) {
      return false;
    }
    const std::size_t start = at;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '"') {
        result = text.substr(start, at - start);
        ++at;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') {
        return false;
      }
    }
    return false;
  }

  bool Integer(std::optional<std::uint64_t>& result) {
    SkipSpace();
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // A leading zero is not JSON; the document's parser reports it.
      if (++digits > kMaxDigits || (digits == 2 && value == 0)) {
        return false;
      }
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    if (digits == 0) {
      return false;
    }
    result = value;
    return true;
  }

  bool Boolean(std::optional<bool>& result) {
    SkipSpace();
    for (const bool value : {true, false}) {
      const std::string_view word = value ? "true" : "false";
      if (text.substr(at, word.size()) == word) {
        at += word.size();
        result = value;
        return true;
      }
    }
    return false;
  }

  // An object's members: `member(name)` reads the value after the colon.
  // One level deeper while they are read.
  template <typename Member>
  bool Object(Member member) {
    if (depth == maxDepth || !Take('{')) {
      return false;
    }
    ++depth;
    if (!Take('}')) {
      do {
        std::optional<std::string_view> name;
        if (!PlainString(name) || !Take(':') || !member(*name)) {
          return false;
        }
      } while (Take(','));
      if (!Take('}')) {
        return false;
      }
    }
    --depth;
    return true;
  }

  // An object's text from its brace to the matching one, delimited by its
  // brackets and strings but not checked further: the caller parses it.
  bool ObjectText(std::optional<std::string_view>& result) {
    SkipSpace();
    if (at == text.size() || text[at] != '{') {
      return false;
    }
    const std::size_t start = at;
    std::size_t nested = 0;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '"') {
        if (!SkipString()) {
          return false;
        }
      } else if (c == '{' || c == '[') {
        if (depth + ++nested > maxDepth) {
          return false;
        }
      } else if ((c == '}' || c == ']') && --nested == 0) {
        ++at;
        result = text.substr(start, at - start);
        return true;
      }
    }
    return false;
  }

 private:
  void SkipSpace() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  }

  // From the opening quote at `at` to the closing one, escapes included.
  bool SkipString() {
    for (++at; at < text.size(); ++at) {
      if (text[at] == '\\') {
        ++at;
      } else if (text[at] == '"') {
        return true;
      }
    }
    return false;
  }

  const std::string_view text;
  const std::size_t maxDepth;
  std::size_t at = 0;
  std::size_t depth = 0;
};

// Reads a member's value once: a second member of the same name is a shape
// this reader does not take.
template <typename Value, typename Read>
bool Once(std::optional<Value>& value, Read read) {
  return !value && read(value);
}

bool ReadCoordinates(Reader& reader, std::optional<Coordinates>& result) {
  std::optional<std::uint64_t> column, row;
  const bool read = reader.Object([&](std::string_view name) {
    if (name == "column") {
      return Once(column, [&](auto& value) { return reader.Integer(value); });
    }
    if (name == "row") {
      return Once(row, [&](auto& value) { return reader.Integer(value); });
    }
    return false;
  });
  if (!read || !column || !row) {
    return false;
  }
  result = Coordinates{*column, *row};
  return true;
}

bool ReadPayload(Reader& reader, KeyEvent& event) {
  std::optional<std::string_view> settings, resources;
  const bool read = reader.Object([&](std::string_view name) {
    if (name == "settings") {
      return Once(settings, [&](auto& value) { return reader.ObjectText(value); });
    }
    if (name == "resources") {
      return Once(resources, [&](auto& value) { return reader.ObjectText(value); });
    }
    if (name == "controller") {
      return Once(event.controller, [&](auto& value) { return reader.PlainString(value); });
    }
    if (name == "coordinates") {
      return !event.coordinates && ReadCoordinates(reader, event.coordinates);
    }
    if (name == "state") {
      return Once(event.state, [&](auto& value) { return reader.Integer(value); });
    }
    if (name == "userDesiredState") {
      return Once(event.userDesiredState, [&](auto& value) { return reader.Integer(value); });
    }
    if (name == "isInMultiAction") {
      return Once(event.isInMultiAction, [&](auto& value) { return reader.Boolean(value); });
    }
    return false;
  });
  event.settings = settings.value_or(std::string_view());
  event.resources = resources.value_or(std::string_view());
  return read;
}

}  // namespace

namespace ESDKeyEventScan {

std::optional<KeyEvent> Scan(std::string_view text, std::size_t maxDepth) {
  Reader reader(text, maxDepth);
  KeyEvent event;
  std::optional<std::string_view> name, action, context, device;
  bool hasPayload = false;
  const auto readString = [&](std::optional<std::string_view>& member) {
    return Once(member, [&](auto& value) { return reader.PlainString(value); });
  };
  const bool read = reader.Object([&](std::string_view member) {
    if (member == "event") {
      return readString(name);
    }
    if (member == "action") {
      return readString(action);
    }
    if (member == "context") {
      return readString(context);
    }
    if (member == "device") {
      return readString(device);
    }
    if (member == "payload") {
      if (hasPayload) {
        return false;
      }
      hasPayload = true;
      return ReadPayload(reader, event);
    }
    return false;
  });
  if (!read || !reader.AtEnd() || !hasPayload || !name ||
      (*name != "keyDown" && *name != "keyUp")) {
    return std::nullopt;
  }
  event.event = *name;
  event.action = action.value_or(std::string_view());
  event.context = context.value_or(std::string_view());
  event.device = device.value_or(std::string_view());
  return event;
}

}  // namespace ESDKeyEventScan
