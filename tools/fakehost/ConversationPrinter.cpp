/*
 * Turns the fake host's messages into single text lines and writes them to a stdio stream. Format
 * joins the time since `start`, the direction and the text that Describe makes from the message at
 * the chosen detail; Print sends the result to Write. Notes use the same clock and the same Write,
 * so they fit in between. The mutex covers the writing alone: with several threads, lines appear
 * in the order in which they get the lock, which may differ from the order of their stamps.
 */
#include "tools/fakehost/ConversationPrinter.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

const char* DirectionLabel(FakeHost::Direction direction) {
  switch (direction) {
    case FakeHost::Direction::PluginToHost:
      return "plugin -> host";
    case FakeHost::Direction::HostToPlugin:
      return "host -> plugin";
    case FakeHost::Direction::InspectorToHost:
      return "inspector -> host";
    case FakeHost::Direction::HostToInspector:
      return "host -> inspector";
  }
  return "?";
}

std::string Stamp(std::chrono::steady_clock::time_point start,
                  std::chrono::steady_clock::time_point at) {
  // Seconds rounded to milliseconds: 1234567 microseconds become "+1.235s".
  return fmt::format("+{:.3f}s", std::chrono::duration<double>(at - start).count());
}

// Escapes control bytes so that one message stays on one line; a binary frame
// also gets its bytes above ASCII escaped, a text frame keeps its UTF-8.
std::string Printable(const std::string& bytes, bool binary) {
  std::string out;
  // The bytes must be unsigned: as negative chars, UTF-8 bytes would fail the 0x20 test and be
  // escaped in text frames too. A line feed becomes "\x0a"; the bytes c3 a9 stay in a text frame
  // and become "\xc3\xa9" in a binary one.
  for (unsigned char c : bytes) {
    bool plain = c >= 0x20 && c != 0x7f && (!binary || c < 0x80);
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
  }
  return out;
}

// A missing member or one of another type gives "", where a bare get would throw on, say, a
// number.
std::string StringMember(const nlohmann::json& object, const char* name) {
  auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// "2 inputs (Headset Microphone, Studio Microphone)" from {id: {"displayName": ...}, ...}.
std::string DeviceCounts(const nlohmann::json& devices, const char* what) {
  std::string names;
  // Iterating a JSON object yields its values, so the ids don't appear in the text.
  for (const auto& device : devices) {
    if (!names.empty()) {
      names += ", ";
    }
    names += device.is_object() ? StringMember(device, "displayName") : "?";
  }
  return fmt::format("{} {}{}", devices.size(), what, names.empty() ? "" : " (" + names + ")");
}

// The one-line summary of the plug-in's device list, or "" for any other message.
std::string DeviceListSummary(const nlohmann::json& json, size_t length) {
  if (!json.is_object() || StringMember(json, "event") != "sendToPropertyInspector") {
    return "";
  }
  auto payload = json.find("payload");
  if (payload == json.end() || !payload->is_object() ||
      StringMember(*payload, "event") != "getDeviceList") {
    return "";
  }
  auto inputs = payload->find("inputDevices");
  auto outputs = payload->find("outputDevices");
  if (inputs == payload->end() || !inputs->is_object() || outputs == payload->end() ||
      !outputs->is_object()) {
    return "";
  }
  auto defaults = payload->find("defaultDevices");
  // Unlike the two device lists, the defaults may be missing: they then count as 0 and the summary
  // is still made.
  size_t defaultCount = defaults != payload->end() && defaults->is_object() ? defaults->size() : 0;
  // Parsing has decoded the JSON escapes, so a name may now hold a real line feed; Printable keeps
  // the summary on one line.
  return fmt::format("getDeviceList for {}: {}, {}, {} defaults [{} characters]",
                     Printable(StringMember(json, "context"), false),
                     Printable(DeviceCounts(*inputs, "inputs"), false),
                     Printable(DeviceCounts(*outputs, "outputs"), false), defaultCount, length);
}

// Every PNG data URI's data cut to its first 8 characters and its length,
// e.g. "data:image/png;base64,iVBORw0K...[3412 characters]" (a dial's icon).
std::string ShortenImages(const std::string& text) {
  static const std::string kPrefix = "data:image/png;base64,";
  std::string shortened;
  size_t from = 0;
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, from)) {
    const size_t data = at + kPrefix.size();
    // Without a closing quote, find returns npos and the data runs to the end of the text.
    const size_t end = std::min(text.find('"', data), text.size());
    shortened.append(text, from, data - from);
    // Data of 3412 characters becomes 8 characters and the count; 8 or fewer are copied whole.
    if (end - data > 8) {
      shortened += fmt::format("{}...[{} characters]", text.substr(data, 8), end - data);
    } else {
      shortened.append(text, data, end - data);
    }
    // Resumes at the closing quote, which goes out with the next piece or with the rest after the
    // loop.
    from = end;
  }
  return shortened + text.substr(from);
}

// The text is shown as sent (or summarised); only the event name is picked out in front.
std::string Describe(const FakeHost::Message& message, ConversationPrinter::Detail detail) {
  if (message.binary) {
    return fmt::format("(binary, {} bytes) {}", message.text.size(), Printable(message.text, true));
  }
  // With exceptions off, a failed parse gives a discarded value, which is tested next.
  nlohmann::json json = nlohmann::json::parse(message.text, nullptr, false);
  if (json.is_discarded()) {
    return fmt::format("(not JSON) {}", Printable(message.text, false));
  }
  std::string name = "?";
  if (json.is_object()) {
    auto event = json.find("event");
    if (event != json.end() && event->is_string()) {
      name = event->get<std::string>();
    }
  }
  if (detail == ConversationPrinter::Detail::Full) {
    return fmt::format("{} {}", name, Printable(message.text, false));
  }
  // A message that has no summary falls through to the shortened form below.
  if (detail == ConversationPrinter::Detail::Summary) {
    std::string summary = DeviceListSummary(json, message.text.size());
    if (!summary.empty()) {
      return fmt::format("{} {}", name, summary);
    }
  }
  return fmt::format("{} {}", name, Printable(ShortenImages(message.text), false));
}

}  // namespace

ConversationPrinter::ConversationPrinter(std::chrono::steady_clock::time_point start,
                                         std::FILE* out, Detail detail)
    : start(start), out(out), detail(detail) {}

std::string ConversationPrinter::Format(std::chrono::steady_clock::time_point start,
                                        const FakeHost::Line& line, Detail detail) {
  // The longest labels have 17 characters, so a width of 18 keeps the messages aligned while the
  // stamps are equally long.
  return fmt::format("{} {:<18} {}", Stamp(start, line.message.at), DirectionLabel(line.direction),
                     Describe(line.message, detail));
}

void ConversationPrinter::Print(const FakeHost::Line& line) { Write(Format(start, line, detail)); }

void ConversationPrinter::Note(const std::string& text) {
  NoteAt(std::chrono::steady_clock::now(), text);
}

void ConversationPrinter::NoteAt(std::chrono::steady_clock::time_point at,
                                 const std::string& text) {
  Write(fmt::format("{} -- {}", Stamp(start, at), text));
}

void ConversationPrinter::Write(const std::string& text) {
  // Held over text, newline and flush, so that lines from different threads don't mix. The flush
  // makes each line visible at once, even when `out` is a file or a pipe.
  std::lock_guard<std::mutex> lock(mutex);
  std::fputs(text.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}
