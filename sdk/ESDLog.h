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

// Called once at start-up, before the link runs; never cleared.
void AttachConnectionManager(ESDConnectionManager* manager);

}  // namespace ESDLog
