#include "runtime/DiagnosticLines.h"

#include <mutex>
#include <utility>

namespace Standin {
namespace {

// Guards the sink, and is held while it runs: replacing it waits for a line
// under way, so nothing calls a sink that its installer has taken back.
std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DiagnosticSink& Sink() {
  static DiagnosticSink sink;
  return sink;
}

}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void WriteDiagnosticLine(const std::string& source, const std::string& line) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    Sink()(source, line);
  }
}

}  // namespace Standin
