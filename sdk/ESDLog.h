// The one logging entry point: each line goes to the host's log as
// "<file name>: <message>". Lines written before the process's link is up
// (before the first attachment, or before its registration was sent) are
// kept, the first kHeldLines of them, and sent right after the
// registration; a line says how many more there were. Once an attachment
// has ended, a line written while no manager is attached is dropped. Safe to
// call from any thread.
//
//   ESDLog::Write(__FILE__, fmt::format("Creating action {} with context {}", a, c));
#pragma once

#include <cstddef>
#include <string>

class ESDConnectionManager;

namespace ESDLog {

// Sends "<last component of sourceFile>: <message>"; the message is not a
// format string, so braces in it stay as they are.
void Write(const std::string& sourceFile, const std::string& message);

// How many lines written before the link is up are kept for it.
constexpr std::size_t kHeldLines = 100;

// Called by `manager` on its I/O thread once its registration is sent: the
// lines held for it go out now, in the order they were written.
void LinkUp(ESDConnectionManager* manager);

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
