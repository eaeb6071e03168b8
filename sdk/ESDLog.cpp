#include "sdk/ESDLog.h"

#include <fmt/format.h>

#include <atomic>

#include "sdk/ESDConnectionManager.h"

namespace {

// Set once on the main thread before the link runs; read by every thread that
// logs. Atomic so that a reader on another thread always sees a whole value.
std::atomic<ESDConnectionManager*> gConnectionManager{nullptr};

// "C:\src\ESDMain.cpp" and "/src/ESDMain.cpp" both give "ESDMain.cpp".
std::string FileNameOf(const std::string& sourceFile) {
  const auto lastSeparator = sourceFile.find_last_of("/\\");
  return lastSeparator == std::string::npos ? sourceFile : sourceFile.substr(lastSeparator + 1);
}

}  // namespace

namespace ESDLog {

void Write(const std::string& sourceFile, const std::string& message) {
  ESDConnectionManager* manager = gConnectionManager.load(std::memory_order_acquire);
  if (manager == nullptr) {
    return;
  }
  manager->LogMessage(fmt::format("{}: {}", FileNameOf(sourceFile), message));
}

void AttachConnectionManager(ESDConnectionManager* manager) {
  gConnectionManager.store(manager, std::memory_order_release);
}

}  // namespace ESDLog
