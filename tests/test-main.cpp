// The shared test main.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Every test checks the thread rules (sdk/ThreadChecker.h), in-process and
  // in every plug-in process it starts, which inherits the environment.
#ifdef _WIN32
  _putenv_s("HUSHKEY_THREAD_CHECKS", "1");
#else
  setenv("HUSHKEY_THREAD_CHECKS", "1", 1);
  // In-process tests drive the Linux stand-in's simulated audio system, never
  // the machine's audio server (a test that wants another choice sets it first).
  setenv("HUSHKEY_AUDIO_SCENARIO", "builtin", 0);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
