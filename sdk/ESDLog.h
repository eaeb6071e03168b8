// The one logging entry point: each line goes to the host's log as
// "<file name>: <message>" once a connection manager is attached; before
// that, lines are dropped. Safe to call from any thread.
//
//   ESDLog::Write(__FILE__, fmt::format("Creating action {} with context {}", a, c));
#pragma once

#include <string>

class ESDConnectionManager;

namespace ESDLog {

// Sends "<last component of sourceFile>: <message>"; the message is not a
// format string, so braces in it stay as they are.
void Write(const std::string& sourceFile, const std::string& message);

// The process's attachment: called once at start-up, before the link runs,
// and never cleared, since the manager lives as long as the process.
void AttachConnectionManager(ESDConnectionManager* manager);

// An attachment for a scope shorter than the process (a test's link, a
// fuzzer's): attaches `manager` now and detaches it when destroyed, after
// every Write that is still using it has returned, so the manager may go
// right after. One at a time; destroy it before the manager.
//
//   LinkedManager link(&plugin);
//   ESDLog::ScopedAttachment logTo(&link.manager);
class ScopedAttachment {
 public:
  explicit ScopedAttachment(ESDConnectionManager* manager);
  ~ScopedAttachment();
  ScopedAttachment(const ScopedAttachment&) = delete;
  ScopedAttachment& operator=(const ScopedAttachment&) = delete;
};

}  // namespace ESDLog
