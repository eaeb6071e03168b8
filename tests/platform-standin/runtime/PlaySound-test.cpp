// PlaySoundW on the simulated audio system: every request is recorded (the
// native path, or a sound from memory as its bytes), no other program is
// started to play it, and a sound that cannot play is silence.
// The WAV reading behind it: what plays, and what is refused.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/DiagnosticLines.h"
#include "runtime/PcmSound.h"
#include "runtime/RequestedSounds.h"
#include "runtime/Utf16.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A WAV file: "RIFF", its size, "WAVE", then `chunks` as given.
std::string Wav(const std::string& chunks) {
  const auto size = static_cast<std::uint32_t>(chunks.size() + 4);
  std::string header = "RIFF";
  for (int shift = 0; shift < 32; shift += 8) {
    header += static_cast<char>((size >> shift) & 0xff);
  }
  return header + "WAVE" + chunks;
}

std::string Le(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    text += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  return text;
}

std::string Chunk(const std::string& id, const std::string& body) {
  return id + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::string Format(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  const unsigned block = channels * bits / 8;
  return Chunk("fmt ", Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * block, 4) +
                           Le(block, 2) + Le(bits, 2));
}

// A scratch folder with a fake "paplay" first on PATH, which writes "played"
// when anything starts it; HUSHKEY_SOUND_LOG and the diagnostic lines are
// caught there too.
class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hushkey-sound-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    sound = folder + "/mute.wav";
    std::ofstream(sound) << Wav(Format(1, 1, 8000, 16) + Chunk("data", std::string(800, '\0')));
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* player : {"paplay", "aplay"}) {
      const std::string path = folder + "/" + player;
      std::ofstream(path) << "#!/bin/sh\ntouch \"" << folder << "/played\"\n";
      chmod(path.c_str(), 0755);
    }
    setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    setenv("HUSHKEY_SOUND_LOG", (folder + "/sounds.log").c_str(), 1);
    Standin::SetDiagnosticSink([this](const std::string&, const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMutex);
      lines.push_back(line);
    });
    Standin::ClearRequestedSounds();
  }

  void TearDown() override {
    Standin::SetDiagnosticSink({});
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("HUSHKEY_SOUND_LOG");
    std::filesystem::remove_all(folder);
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(linesMutex);
    return lines;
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
  std::string savedPath;
  std::mutex linesMutex;  // guards lines, written by the sink
  std::vector<std::string> lines;
};

TEST_F(PlaySoundTest, RecordsEachRequestAndStartsNoProgram) {
  EXPECT_EQ(PlaySoundW(WindowsForm(sound).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), TRUE);
  const std::string wav = Wav(Format(1, 2, 48000, 16) + Chunk("data", std::string(8, '\1')));
  const std::string withTail = wav + "not part of it";
  EXPECT_EQ(PlaySoundW(reinterpret_cast<LPCWSTR>(withTail.data()), nullptr,
                       SND_MEMORY | SND_ASYNC | SND_NODEFAULT),
            TRUE);
  EXPECT_EQ(PlaySoundW(nullptr, nullptr, 0), TRUE);

  std::string record = "memory:";
  for (const unsigned char c : wav) {
    static const char kDigits[] = "0123456789abcdef";
    record += kDigits[c >> 4];
    record += kDigits[c & 15];
  }
  EXPECT_EQ(Standin::RequestedSounds(), (std::vector<std::string>{sound, record}));
  EXPECT_EQ(ReadFile(folder + "/sounds.log"), sound + "\n" + record + "\n");
  EXPECT_TRUE(Lines().empty());
  siginfo_t info{};
  EXPECT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1) << "a child was started";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_FALSE(std::filesystem::exists(folder + "/played")) << "a player ran";
}

// Silence, never a default sound; a sound that is there but cannot play is
// one line that says why, a missing file none (as with the system's call).
TEST_F(PlaySoundTest, ASoundThatCannotPlayIsSilentAndRecordedAnyway) {
  const std::string missing = folder + "/unmute.wav";
  EXPECT_EQ(PlaySoundW(WindowsForm(missing).c_str(), nullptr, SND_ASYNC | SND_NODEFAULT), FALSE);
  const std::string notPcm = Wav(Format(3, 1, 8000, 32) + Chunk("data", std::string(8, '\0')));
  EXPECT_EQ(PlaySoundW(reinterpret_cast<LPCWSTR>(notPcm.data()), nullptr, SND_MEMORY), FALSE);

  EXPECT_EQ(Standin::RequestedSounds().size(), 2u);
  const std::vector<std::string> written = Lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("not PCM audio"), std::string::npos) << written[0];
}

// However many sounds a test plays, the record holds the newest ones only.
TEST_F(PlaySoundTest, RecordKeepsTheNewestRequestsOnly) {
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

TEST(PcmSound, ReadsTheSamplesOfPcmFilesAndRefusesTheRest) {
  const std::string fmt16 = Format(1, 2, 44100, 16);
  const std::string fourBlocks = Chunk("data", std::string(16, '\x7f'));
  struct Case {
    const char* name;
    std::string file;
    std::size_t samples;  // bytes; 0: refused
    unsigned bits = 16;
  };
  const std::vector<Case> cases = {
      {"plain", Wav(fmt16 + fourBlocks), 16},
      {"dataBeforeFormat", Wav(fourBlocks + fmt16), 16},
      {"oddChunkPadded", Wav(Chunk("LIST", "abc") + std::string(1, '\0') + fmt16 + fourBlocks), 16},
      {"partialBlockLeftOut", Wav(fmt16 + Chunk("data", std::string(18, '\1'))), 16},
      {"eightBit", Wav(Format(1, 1, 8000, 8) + Chunk("data", "\x80\x80")), 2, 8},
      {"twentyFourBit", Wav(Format(1, 1, 8000, 24) + Chunk("data", std::string(6, '\0'))), 6, 24},
      {"float", Wav(Format(3, 2, 44100, 32) + fourBlocks), 0},
      {"twelveBit", Wav(Format(1, 1, 8000, 12) + fourBlocks), 0},
      {"nineChannels", Wav(Format(1, 9, 8000, 16) + fourBlocks), 0},
      {"tooSlow", Wav(Format(1, 1, 4000, 16) + fourBlocks), 0},
      {"noData", Wav(fmt16), 0},
      {"noFormat", Wav(fourBlocks), 0},
      {"chunkPastTheEnd", Wav(fmt16 + "data" + Le(1000, 4) + std::string(16, '\0')), 0},
      {"notRiff", "RIFX" + Wav(fmt16 + fourBlocks).substr(4), 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string whyNot;
    const auto read = Standin::ReadPcmSound(
        reinterpret_cast<const unsigned char*>(test.file.data()), test.file.size(), whyNot);
    if (test.samples == 0) {
      EXPECT_FALSE(read.has_value());
      EXPECT_FALSE(whyNot.empty());
      continue;
    }
    ASSERT_TRUE(read.has_value()) << whyNot;
    EXPECT_EQ(read->samples.size(), test.samples);
    EXPECT_EQ(read->bitsPerSample, test.bits);
  }
}

}  // namespace
