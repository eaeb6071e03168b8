#include "sdk/ESDLog.h"

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "sdk/ESDConnectionManager.h"

namespace {

// Set on the main thread before the link runs (or by a scoped attachment);
// read by every thread that logs. Atomic so that a reader on another thread
// always sees a whole value.
std::atomic<ESDConnectionManager*> gConnectionManager{nullptr};
// The Writes between their read of gConnectionManager and the end of their
// use of it, which a detachment waits for. Both are sequentially consistent:
// either a Write's read sees the detachment, or the detachment sees that
// Write counted.
std::atomic<int> gWritersInFlight{0};

// "C:\src\ESDMain.cpp" and "/src/ESDMain.cpp" both give "ESDMain.cpp".
std::string FileNameOf(const std::string& sourceFile) {
  const auto lastSeparator = sourceFile.find_last_of("/\\");
  return lastSeparator == std::string::npos ? sourceFile : sourceFile.substr(lastSeparator + 1);
}

struct WriterInFlight {
  WriterInFlight() { gWritersInFlight.fetch_add(1); }
  ~WriterInFlight() { gWritersInFlight.fetch_sub(1); }
};

}  // namespace

namespace ESDLog {

void Write(const std::string& sourceFile, const std::string& message) {
  const WriterInFlight counted;
  ESDConnectionManager* manager = gConnectionManager.load();
  if (manager == nullptr) {
    return;
  }
  manager->LogMessage(fmt::format("{}: {}", FileNameOf(sourceFile), message));
}

void AttachConnectionManager(ESDConnectionManager* manager) { gConnectionManager.store(manager); }

ScopedAttachment::ScopedAttachment(ESDConnectionManager* manager) {
  AttachConnectionManager(manager);
}

ScopedAttachment::~ScopedAttachment() {
  gConnectionManager.store(nullptr);
  // A Write on another thread may still be sending through the manager.
  while (gWritersInFlight.load() > 0) {
    std::this_thread::yield();
  }
}

}  // namespace ESDLog
