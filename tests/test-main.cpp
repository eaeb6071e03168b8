// The shared test main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

// The plug-in keeps a journal of its holds in the user's state folder; every
// test process, and every plug-in that it starts, keeps its own, which goes
// at the end, so that no test gives back what another left.
std::filesystem::path OwnStateFolder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("hushkey-test-state-" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path stateFolder = OwnStateFolder();
  // Every test checks the thread rules (sdk/ThreadChecker.h), in-process and
  // in every plug-in process it starts, which inherits the environment.
#ifdef _WIN32
  _putenv_s("HUSHKEY_THREAD_CHECKS", "1");
  _putenv_s("LOCALAPPDATA", stateFolder.string().c_str());
#else
  setenv("HUSHKEY_THREAD_CHECKS", "1", 1);
  setenv("XDG_STATE_HOME", stateFolder.c_str(), 1);
  // In-process tests drive the Linux stand-in's simulated audio system, never
  // the machine's audio server (a test that wants another choice sets it first).
  setenv("HUSHKEY_AUDIO_SCENARIO", "builtin", 0);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code error;
  std::filesystem::remove_all(stateFolder, error);
  return result;
}
