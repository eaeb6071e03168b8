// The shared test main.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
#ifndef _WIN32
  // In-process tests drive the Linux stand-in's simulated audio system, never
  // the machine's audio server (a test that wants another choice sets it first).
  setenv("HUSHKEY_AUDIO_SCENARIO", "builtin", 0);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
