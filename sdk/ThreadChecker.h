// Makes "only the I/O thread touches this" a checked rule instead of a
// comment: a ThreadChecker binds to the first thread that checks it (or to
// the calling thread, explicitly), and a check on any other thread writes
// the file and line to stderr and to the host's log, then aborts.
//
//   class Registry {
//     void Add() { HUSHKEY_CHECK_THREAD(ioThread_); ... }
//     HUSHKEY_THREAD_CHECKER(ioThread_);  // the I/O thread, bound at the first Add
//   };
//
// Where the checks run:
// - A Release build compiles them out (HUSHKEY_THREAD_CHECKS=0, set by
//   sdk/CMakeLists.txt): the checker member and every check vanish, so the
//   figures' build pays nothing.
// - Every other build compiles them in, but they act only when switched on:
//   always in the sanitizer builds, and wherever HUSHKEY_THREAD_CHECKS=1 is
//   in the environment. The shared test main sets it, so every in-process
//   test checks, and so does every plug-in process a test starts (the
//   environment is inherited). A runtime switch rather than a compile-time
//   one because the plain build is both the tests' build and the bundle's
//   executable: its tests must check, a user's plug-in must not abort. Off,
//   a check costs one read of a flag set at its first use.
//
// The checker uses a relaxed atomic: it orders nothing between threads, so
// the TSan build still sees every race on the data that it guards.
#pragma once

#ifndef HUSHKEY_THREAD_CHECKS
#define HUSHKEY_THREAD_CHECKS 1
#endif

#if HUSHKEY_THREAD_CHECKS

#include <atomic>
#include <thread>

namespace ThreadChecks {
// Whether checks act in this process: fixed at the first call.
bool Active();
}  // namespace ThreadChecks

class ThreadChecker {
 public:
  // Unbound: the first thread that checks owns it.
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // Binds an unbound checker to the calling thread; aborts, naming `file`
  // and `line`, when it is bound to another.
  void Check(const char* file, int line) const {
    if (!ThreadChecks::Active()) {
      return;
    }
    const std::thread::id current = std::this_thread::get_id();
    std::thread::id bound;
    if (owner_.compare_exchange_strong(bound, current, std::memory_order_relaxed) ||
        bound == current) {
      return;
    }
    ReportWrongThread(file, line, bound, current);
  }

  // Binds to the calling thread now, whichever thread had it: for an owner
  // that legitimately moves there (a link's Run makes its caller the I/O
  // thread).
  void BindToCurrentThread() {
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  // Unbinds: the next thread that checks owns it.
  void Detach() { owner_.store(std::thread::id(), std::memory_order_relaxed); }

 private:
  [[noreturn]] static void ReportWrongThread(const char* file, int line, std::thread::id owner,
                                             std::thread::id current);

  // Bound by the first check, also in a const member function of the owner.
  mutable std::atomic<std::thread::id> owner_{std::thread::id()};
};

// A checker member named `name`.
#define HUSHKEY_THREAD_CHECKER(name) ThreadChecker name
// Aborts unless on the thread that `checker` belongs to (binding it if unbound).
#define HUSHKEY_CHECK_THREAD(checker) (checker).Check(__FILE__, __LINE__)
#define HUSHKEY_BIND_THREAD(checker) (checker).BindToCurrentThread()
#define HUSHKEY_DETACH_THREAD(checker) (checker).Detach()

#else  // !HUSHKEY_THREAD_CHECKS

// Nothing at all: a declaration that declares nothing, and empty statements.
#define HUSHKEY_THREAD_CHECKER(name) static_assert(true, "")
#define HUSHKEY_CHECK_THREAD(checker) static_cast<void>(0)
#define HUSHKEY_BIND_THREAD(checker) static_cast<void>(0)
#define HUSHKEY_DETACH_THREAD(checker) static_cast<void>(0)

#endif  // HUSHKEY_THREAD_CHECKS
