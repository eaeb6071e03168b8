// Lines for the user's log from the stand-in's audio systems, which know no
// logger of their own: the program installs a sink that forwards each line to
// its log, and until it does (or after it removes it) lines are dropped.
//
//   Standin::SetDiagnosticSink([](const std::string& source, const std::string& line) {
//     ...write "<source's file name>: <line>" to the log...
//   });
//   Standin::WriteDiagnosticLine(__FILE__, "The audio server is reachable again");
#pragma once

#include <functional>
#include <string>

namespace Standin {

// `source` is the writing file's path as the compiler records it (__FILE__).
using DiagnosticSink = std::function<void(const std::string& source, const std::string& line)>;

// Replaces the sink (an empty one drops every later line). Thread-safe; once
// it returns, the old sink is running nowhere any more. A sink must not call
// SetDiagnosticSink itself.
void SetDiagnosticSink(DiagnosticSink sink);

// Calls the sink on the calling thread (the PulseAudio backend's main-loop
// thread, for its lines), one line at a time.
void WriteDiagnosticLine(const std::string& source, const std::string& line);

}  // namespace Standin
