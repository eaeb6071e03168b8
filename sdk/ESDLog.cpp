#include "sdk/ESDLog.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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

// Lines written before the link is up, until it is (or until the first
// attachment ends: a test's scope). `holding` is read without the lock first,
// so that a Write after start-up costs one atomic load.
std::atomic<bool> gHolding{true};
std::mutex gHeldLock;                    // guards gHeld and gLeftOut
std::vector<std::string> gHeld;          // at most kHeldLines, oldest first
std::size_t gLeftOut = 0;                // written past kHeldLines
thread_local bool tSendingHeld = false;  // this thread sends the held lines

// Sends the held lines to `manager` and stops holding; gHeldLock is held. A
// Write that sending them makes (the outbound queue's overflow line) goes
// straight to the manager.
void SendHeldLines(ESDConnectionManager* manager) {
  tSendingHeld = true;
  for (const std::string& line : gHeld) {
    manager->LogMessage(line);
  }
  if (gLeftOut > 0) {
    manager->LogMessage(
        fmt::format("ESDLog.cpp: {} more lines written before the link was up "
                    "were left out",
                    gLeftOut));
  }
  tSendingHeld = false;
  gHeld.clear();
  gLeftOut = 0;
  gHolding.store(false);
}

struct WriterInFlight {
  WriterInFlight() { gWritersInFlight.fetch_add(1); }
  ~WriterInFlight() { gWritersInFlight.fetch_sub(1); }
};

}  // namespace

namespace ESDLog {

void Write(const std::string& sourceFile, const std::string& message) {
  const WriterInFlight counted;
  std::string line = fmt::format("{}: {}", FileNameOf(sourceFile), message);
  if (gHolding.load() && !tSendingHeld) {
    // Checked as the manager would, so that a line that it would refuse
    // raises here, to its writer, also while it is held.
    (void)nlohmann::json(line).dump();
    const std::lock_guard<std::mutex> lock(gHeldLock);
    if (gHolding.load()) {
      if (gHeld.size() < ESDLog::kHeldLines) {
        gHeld.push_back(std::move(line));
      } else {
        ++gLeftOut;
      }
      return;
    }
  }
  ESDConnectionManager* manager = gConnectionManager.load();
  if (manager == nullptr) {
    return;
  }
  manager->LogMessage(line);
}

void AttachConnectionManager(ESDConnectionManager* manager) {
  const std::lock_guard<std::mutex> lock(gHeldLock);
  gConnectionManager.store(manager);
  // Attached after its link came up (a test's late attachment).
  if (gHolding.load() && manager != nullptr && manager->RegistrationSent()) {
    SendHeldLines(manager);
  }
}

void LinkUp(ESDConnectionManager* manager) {
  const std::lock_guard<std::mutex> lock(gHeldLock);
  if (gHolding.load() && manager != nullptr && gConnectionManager.load() == manager) {
    SendHeldLines(manager);
  }
}

ScopedAttachment::ScopedAttachment(ESDConnectionManager* manager) {
  AttachConnectionManager(manager);
}

ScopedAttachment::~ScopedAttachment() {
  {
    // What this scope's link never sent is no later link's.
    const std::lock_guard<std::mutex> lock(gHeldLock);
    gConnectionManager.store(nullptr);
    gHeld.clear();
    gLeftOut = 0;
    gHolding.store(false);
  }
  // A Write on another thread may still be sending through the manager.
  while (gWritersInFlight.load() > 0) {
    std::this_thread::yield();
  }
}

}  // namespace ESDLog
