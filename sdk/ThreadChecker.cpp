#include "sdk/ThreadChecker.h"

#if HUSHKEY_THREAD_CHECKS

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>

#include "sdk/ESDLog.h"

namespace {

// GCC names a sanitizer build with these macros; clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HUSHKEY_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HUSHKEY_SANITIZER_BUILD 1
#endif
#endif

bool SwitchedOn() {
#ifdef HUSHKEY_SANITIZER_BUILD
  return true;
#else
  const char* const value = std::getenv("HUSHKEY_THREAD_CHECKS");
  return value != nullptr && std::strcmp(value, "1") == 0;
#endif
}

std::string Describe(std::thread::id id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

// Set while this thread reports, so that a check met on the way to the
// host's log cannot report again.
thread_local bool tReporting = false;

}  // namespace

namespace ThreadChecks {

bool Active() {
  static const bool active = SwitchedOn();
  return active;
}

}  // namespace ThreadChecks

void ThreadChecker::ReportWrongThread(const char* file, int line, std::thread::id owner,
                                      std::thread::id current) {
  const std::string message =
      fmt::format("{}:{}: called on thread {}, but this object belongs to thread {}", file, line,
                  Describe(current), Describe(owner));
  // stderr first: the host's log line is sent on the I/O thread, which the
  // abort below may well beat.
  std::fprintf(stderr, "Thread check failed: %s\n", message.c_str());
  std::fflush(stderr);
  if (!tReporting) {
    tReporting = true;
    try {
      ESDLog::Write(__FILE__, "Thread check failed: " + message);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Thread check: the host's log refused the line (%s)\n", error.what());
    }
  }
  std::abort();
}

#endif  // HUSHKEY_THREAD_CHECKS
