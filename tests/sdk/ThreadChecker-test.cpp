// The thread checker: which thread it belongs to, and that a check anywhere
// else aborts with the file and line of that check.
#include "sdk/ThreadChecker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

#if HUSHKEY_THREAD_CHECKS

// Every check of these tests is this one line.
void CheckHere(const ThreadChecker& checker) { HUSHKEY_CHECK_THREAD(checker); }
const int kCheckLine = __LINE__ - 1;

// Runs `step` on a thread of its own and waits for it.
template <typename Step>
void OnAnotherThread(Step step) {
  std::thread(step).join();
}

// Says on stderr that the checks so far passed.
void Passed(const char* what) { std::fprintf(stderr, "passed: %s\n", what); }

// What stderr ends with: the marker of the last checks that passed, then
// the failed check, with this file and the line of the check.
std::string FailedAfter(const std::string& passed) {
  return "passed: " + passed +
         "\nThread check failed: .*ThreadChecker-test\\.cpp:" + std::to_string(kCheckLine) +
         ": called on thread [^ ]+, but this object belongs to thread";
}

class ThreadCheckerTest : public ::testing::Test {
 protected:
  // The checks run on threads of their own: each death test runs in a fresh
  // process, not in a fork of this one.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadCheckerTest, TheFirstThreadThatChecksOwnsItAndAnyOtherAborts) {
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        OnAnotherThread([&] {
          CheckHere(checker);
          CheckHere(checker);
        });
        Passed("the owner, twice");
        CheckHere(checker);
        Passed("a thread that is not the owner");
      },
      FailedAfter("the owner, twice"));
}

// An owner that moves: after Detach the next thread that checks owns it, and
// the thread before is then the wrong one.
TEST_F(ThreadCheckerTest, ADetachedCheckerBelongsToTheNextThreadThatChecks) {
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        CheckHere(checker);
        HUSHKEY_DETACH_THREAD(checker);
        OnAnotherThread([&] { CheckHere(checker); });
        Passed("the next thread after the detachment");
        CheckHere(checker);
      },
      FailedAfter("the next thread after the detachment"));
}

// A link's Run makes its caller the I/O thread, whoever checked before.
TEST_F(ThreadCheckerTest, BindingMovesTheCheckerToTheCallingThread) {
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        CheckHere(checker);
        OnAnotherThread([&] {
          HUSHKEY_BIND_THREAD(checker);
          CheckHere(checker);
        });
        Passed("the thread that bound it");
        CheckHere(checker);
      },
      FailedAfter("the thread that bound it"));
}

#else

TEST(ThreadCheckerTest, CompiledOut) { GTEST_SKIP() << "a Release build has no thread checks"; }

#endif

}  // namespace
