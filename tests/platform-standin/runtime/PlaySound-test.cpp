// PlaySoundW: returns at once, hands the native path (or, for a sound from
// memory, its bytes on standard input, with no file written) to the player
// found on PATH in a reaped child, stops the sound that played before,
// records the request, and is silent without a file or a player.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/RequestedSounds.h"
#include "runtime/Utf16.h"
#include "support/Eventually.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True once this process has no child left, exited or running. WNOWAIT
// leaves a zombie in place, so only our own reaping can make this true.
bool NoChildrenLeft() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// A scratch folder with a sound file and a fake "paplay" that writes the
// arguments it was given to "played", what it plays (its file, else its
// standard input) to "copy" and the temporary folder's contents while it
// ran to "seen"; PATH, TMPDIR and HUSHKEY_SOUND_LOG point into it.
class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hushkey-sound-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    sound = folder + "/mute.wav";
    std::ofstream(sound) << "RIFF";
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* tmp = std::getenv("TMPDIR");
    savedTmp = tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
    temporary = folder + "/tmp";
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    setenv("TMPDIR", temporary.c_str(), 1);
    setenv("HUSHKEY_SOUND_LOG", (folder + "/sounds.log").c_str(), 1);
    Standin::ClearRequestedSounds();
  }

  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    if (savedTmp) {
      setenv("TMPDIR", savedTmp->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    unsetenv("HUSHKEY_SOUND_LOG");
    std::filesystem::remove_all(folder);
  }

  // `then` runs after "played" is there, e.g. "exec sleep 60".
  void InstallFakePlayer(const std::string& then = "") {
    const std::string player = folder + "/paplay";
    std::ofstream(player) << "#!/bin/sh\n"
                          << "cd \"" << folder << "\"\n"
                          << "echo \"$@\" > played.tmp\n"
                          << "ls -A \"$TMPDIR\" > seen\n"
                          << "if [ $# -gt 0 ]; then cat \"$1\"; else cat; fi > copy\n"
                          << "mv played.tmp played\n"
                          << then << "\n";
    chmod(player.c_str(), 0755);
    setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
  }

  bool Exists(const std::string& name) const {
    return access((folder + "/" + name).c_str(), F_OK) == 0;
  }

  // The path as the plug-in passes it: UTF-16, in Windows form.
  std::wstring WindowsForm(const std::string& path) {
    std::wstring wide = Standin::ToUtf16(path);
    for (auto& unit : wide) {
      if (unit == L'/') {
        unit = L'\\';
      }
    }
    return wide;
  }

  std::string folder;
  std::string sound;
  std::string temporary;
  std::string savedPath;
  std::optional<std::string> savedTmp;
};

TEST_F(PlaySoundTest, PlaysTheNativePathWithThePlayerOnPathAndReapsIt) {
  InstallFakePlayer();
  EXPECT_EQ(PlaySoundW(WindowsForm(sound).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), TRUE);

  ASSERT_TRUE(Eventually([&] { return Exists("played"); }));
  EXPECT_EQ(ReadFile(folder + "/played"), sound + "\n");
  EXPECT_TRUE(Eventually(NoChildrenLeft)) << "the player was left a zombie";
  EXPECT_EQ(Standin::RequestedSounds(), std::vector<std::string>{sound});
  EXPECT_EQ(ReadFile(folder + "/sounds.log"), sound + "\n");
}

TEST_F(PlaySoundTest, IsSilentWithoutAFileOrAPlayerButRecordsTheRequest) {
  InstallFakePlayer();
  const std::string missing = folder + "/unmute.wav";
  EXPECT_EQ(PlaySoundW(WindowsForm(missing).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), FALSE);

  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(PlaySoundW(WindowsForm(sound).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), FALSE);

  EXPECT_EQ(Standin::RequestedSounds(), (std::vector<std::string>{missing, sound}));
  EXPECT_EQ(ReadFile(folder + "/sounds.log"), missing + "\n" + sound + "\n");
  EXPECT_FALSE(Exists("played")) << "a player ran";
  EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(PlaySoundTest, SoundFromMemoryGoesToThePlayersStandardInputWithNoFileWritten) {
  InstallFakePlayer();
  // "RIFF", a size of 4, "WAVE": the smallest buffer that names its length.
  const std::string wav("RIFF\x04\x00\x00\x00WAVE", 12);
  const std::string withTail = wav + "not part of it";
  EXPECT_EQ(PlaySoundW(reinterpret_cast<LPCWSTR>(withTail.data()), nullptr,
                       SND_MEMORY | SND_ASYNC | SND_NODEFAULT),
            TRUE);

  ASSERT_TRUE(Eventually([&] { return Exists("played"); }));
  EXPECT_EQ(ReadFile(folder + "/played"), "\n") << "the player was given a file";
  EXPECT_EQ(ReadFile(folder + "/copy"), wav);
  EXPECT_EQ(ReadFile(folder + "/seen"), "") << "a temporary file was there while it played";
  EXPECT_TRUE(Eventually(NoChildrenLeft)) << "the player was left a zombie";
  EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "a temporary file was left";
  const std::string record = "memory:524946460400000057415645";
  EXPECT_EQ(Standin::RequestedSounds(), std::vector<std::string>{record});
  EXPECT_EQ(ReadFile(folder + "/sounds.log"), record + "\n");
}

// As with the system's own call: one sound at a time, and a null name is silence.
TEST_F(PlaySoundTest, ANewSoundOrANullNameStopsTheOnePlaying) {
  InstallFakePlayer("exec sleep 60");
  const std::string wav("RIFF\x04\x00\x00\x00WAVE", 12);
  const LPCWSTR memory = reinterpret_cast<LPCWSTR>(wav.data());
  for (int i = 0; i < 3; ++i) {
    std::remove((folder + "/played").c_str());
    ASSERT_EQ(PlaySoundW(i == 1 ? memory : WindowsForm(sound).c_str(), nullptr,
                         (i == 1 ? SND_MEMORY : 0) | SND_ASYNC | SND_NODEFAULT),
              TRUE);
    ASSERT_TRUE(Eventually([&] { return Exists("played"); }));
  }
  EXPECT_EQ(PlaySoundW(nullptr, nullptr, 0), TRUE);
  EXPECT_TRUE(Eventually(NoChildrenLeft)) << "a player still plays (or is a zombie)";
}

// However many sounds a test plays, the record holds the newest ones only.
TEST_F(PlaySoundTest, RecordKeepsTheNewestRequestsOnly) {
  setenv("PATH", "/nonexistent", 1);
  unsetenv("HUSHKEY_SOUND_LOG");
  for (int i = 0; i < 1000; ++i) {
    PlaySoundW(WindowsForm(folder + "/sound-" + std::to_string(i) + ".wav").c_str(), nullptr,
               SND_ASYNC | SND_NODEFAULT);
  }
  const std::vector<std::string> record = Standin::RequestedSounds();
  ASSERT_EQ(record.size(), 64u);
  EXPECT_EQ(record.front(), folder + "/sound-936.wav");
  EXPECT_EQ(record.back(), folder + "/sound-999.wav");
}

}  // namespace
