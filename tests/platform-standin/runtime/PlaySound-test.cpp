// PlaySoundW: returns at once, hands the native path to the player found on
// PATH in a reaped child, records the request, and is silent without a file
// or a player.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/RequestedSounds.h"
#include "runtime/Utf16.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until the condition holds or a generous deadline passes.
template <class Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True once this process has no child left, exited or running. WNOWAIT
// leaves a zombie in place, so only our own reaping can make this true.
bool NoChildrenLeft() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// A scratch folder with a sound file and a fake "paplay" that writes the
// arguments it was given to a file; PATH and HUSHKEY_SOUND_LOG point into it.
class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hushkey-sound-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    sound_ = folder_ + "/mute.wav";
    std::ofstream(sound_) << "RIFF";
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("HUSHKEY_SOUND_LOG", (folder_ + "/sounds.log").c_str(), 1);
    standin::ClearRequestedSounds();
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("HUSHKEY_SOUND_LOG");
    for (const char* file :
         {"/mute.wav", "/paplay", "/played", "/played.tmp", "/sounds.log", "/copy"}) {
      std::remove((folder_ + file).c_str());
    }
    rmdir(folder_.c_str());
  }

  void InstallFakePlayer() {
    const std::string player = folder_ + "/paplay";
    std::ofstream(player) << "#!/bin/sh\necho \"$@\" > \"" << folder_
                          << "/played.tmp\"\ncat \"$1\" > \"" << folder_ << "/copy\"\nmv \""
                          << folder_ << "/played.tmp\" \"" << folder_ << "/played\"\n";
    chmod(player.c_str(), 0755);
    setenv("PATH", (folder_ + ":/usr/bin:/bin").c_str(), 1);
  }

  // The path as the plug-in passes it: UTF-16, in Windows form.
  std::wstring WindowsForm(const std::string& path) {
    std::wstring wide = standin::ToUtf16(path);
    for (auto& unit : wide) {
      if (unit == L'/') unit = L'\\';
    }
    return wide;
  }

  std::string folder_;
  std::string sound_;
  std::string savedPath_;
};

TEST_F(PlaySoundTest, PlaysTheNativePathWithThePlayerOnPathAndReapsIt) {
  InstallFakePlayer();
  EXPECT_EQ(PlaySoundW(WindowsForm(sound_).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), TRUE);

  ASSERT_TRUE(Eventually([&] { return access((folder_ + "/played").c_str(), F_OK) == 0; }));
  EXPECT_EQ(ReadFile(folder_ + "/played"), sound_ + "\n");
  EXPECT_TRUE(Eventually(NoChildrenLeft)) << "the player was left a zombie";
  EXPECT_EQ(standin::RequestedSounds(), std::vector<std::string>{sound_});
  EXPECT_EQ(ReadFile(folder_ + "/sounds.log"), sound_ + "\n");
}

TEST_F(PlaySoundTest, IsSilentWithoutAFileOrAPlayerButRecordsTheRequest) {
  InstallFakePlayer();
  const std::string missing = folder_ + "/unmute.wav";
  EXPECT_EQ(PlaySoundW(WindowsForm(missing).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), FALSE);

  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(PlaySoundW(WindowsForm(sound_).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), FALSE);

  EXPECT_EQ(standin::RequestedSounds(), (std::vector<std::string>{missing, sound_}));
  EXPECT_EQ(ReadFile(folder_ + "/sounds.log"), missing + "\n" + sound_ + "\n");
  EXPECT_NE(access((folder_ + "/played").c_str(), F_OK), 0) << "a player ran";
  EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(PlaySoundTest, SoundFromMemoryIsPlayedFromATemporaryFileThatGoes) {
  InstallFakePlayer();
  // "RIFF", a size of 4, "WAVE": the smallest buffer that names its length.
  const std::string wav("RIFF\x04\x00\x00\x00WAVE", 12);
  const std::string withTail = wav + "not part of it";
  EXPECT_EQ(PlaySoundW(reinterpret_cast<LPCWSTR>(withTail.data()), nullptr,
                       SND_MEMORY | SND_ASYNC | SND_NODEFAULT),
            TRUE);

  ASSERT_TRUE(Eventually([&] { return access((folder_ + "/played").c_str(), F_OK) == 0; }));
  EXPECT_EQ(ReadFile(folder_ + "/copy"), wav);
  std::string played = ReadFile(folder_ + "/played");
  played.pop_back();  // the newline
  EXPECT_TRUE(Eventually(NoChildrenLeft)) << "the player was left a zombie";
  EXPECT_TRUE(Eventually([&] { return access(played.c_str(), F_OK) != 0; }))
      << "the temporary file " << played << " stayed";
  const std::string record = "memory:524946460400000057415645";
  EXPECT_EQ(standin::RequestedSounds(), std::vector<std::string>{record});
  EXPECT_EQ(ReadFile(folder_ + "/sounds.log"), record + "\n");
}

}  // namespace
