#include "tools/fakehost/ConversationPrinter.h"

#include <fmt/format.h>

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
  return fmt::format("+{:.3f}s", std::chrono::duration<double>(at - start).count());
}

// Escapes control bytes so that one message stays on one line; a binary frame
// also gets its bytes above ASCII escaped, a text frame keeps its UTF-8.
std::string Printable(const std::string& bytes, bool binary) {
  std::string out;
  for (unsigned char c : bytes) {
    bool plain = c >= 0x20 && c != 0x7f && (!binary || c < 0x80);
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
  }
  return out;
}

// The text is shown as sent; only the event name is picked out in front.
std::string Describe(const FakeHost::Message& message) {
  if (message.binary)
    return fmt::format("(binary, {} bytes) {}", message.text.size(), Printable(message.text, true));
  nlohmann::json json = nlohmann::json::parse(message.text, nullptr, false);
  if (json.is_discarded()) return fmt::format("(not JSON) {}", Printable(message.text, false));
  std::string name = "?";
  if (json.is_object()) {
    auto event = json.find("event");
    if (event != json.end() && event->is_string()) name = event->get<std::string>();
  }
  return fmt::format("{} {}", name, Printable(message.text, false));
}

}  // namespace

ConversationPrinter::ConversationPrinter(std::chrono::steady_clock::time_point start,
                                         std::FILE* out)
    : start_(start), out_(out) {}

std::string ConversationPrinter::Format(std::chrono::steady_clock::time_point start,
                                        const FakeHost::Line& line) {
  return fmt::format("{} {:<18} {}", Stamp(start, line.message.at), DirectionLabel(line.direction),
                     Describe(line.message));
}

void ConversationPrinter::Print(const FakeHost::Line& line) { Write(Format(start_, line)); }

void ConversationPrinter::Note(const std::string& text) {
  NoteAt(std::chrono::steady_clock::now(), text);
}

void ConversationPrinter::NoteAt(std::chrono::steady_clock::time_point at,
                                 const std::string& text) {
  Write(fmt::format("{} -- {}", Stamp(start_, at), text));
}

void ConversationPrinter::Write(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}
