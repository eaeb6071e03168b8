// Prints the host's conversation one readable line per message, with the time
// since the host started, e.g.
//   +0.412s host -> plugin     keyDown {"action":"com.velquist.hushkey.mute",...}
//   +0.415s plugin -> host     setState {"context":"k1","event":"setState","payload":{"state":1}}
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "tools/fakehost/FakeHost.h"

class ConversationPrinter {
 public:
  // Full: every message as sent. ShortImages: every PNG data URI's data cut
  // to its first characters and its length, e.g.
  //   "data:image/png;base64,iVBORw0K...[3412 characters]"
  // (the text stays JSON). Summary: short images, and the plug-in's device
  // list (some thousand characters) as one short line of counts and names, e.g.
  //   sendToPropertyInspector getDeviceList for mute-key: 2 inputs (Headset Microphone,
  //   Studio Microphone), 2 outputs (...), 4 defaults [2013 characters]
  enum class Detail { Full, ShortImages, Summary };

  explicit ConversationPrinter(std::chrono::steady_clock::time_point start, std::FILE* out = stdout,
                               Detail detail = Detail::Full);

  // Both may be called from any thread (the host's I/O thread included);
  // each line is written whole and flushed, so a pipe sees it at once.
  void Print(const FakeHost::Line& line);
  void Note(const std::string& text);  // "+1.203s -- <text>"
  void NoteAt(std::chrono::steady_clock::time_point at, const std::string& text);

  static std::string Format(std::chrono::steady_clock::time_point start, const FakeHost::Line& line,
                            Detail detail = Detail::Full);

 private:
  void Write(const std::string& text);

  std::chrono::steady_clock::time_point start;
  std::FILE* out;
  Detail detail;
  std::mutex mutex;  // keeps lines from different threads whole
};
