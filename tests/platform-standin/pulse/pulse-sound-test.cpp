// The feedback sounds on a PulseAudio server of the test's own, through
// PlaySoundW as the plug-in calls it: a playback stream of the sounds' own
// client name (a player program would show its own); a new sound or a null
// one stops it; an unreachable server is one diagnostic line, and the sounds play
// again once it is back.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pulse/PulseSoundPlayer.h"
#include "runtime/DiagnosticLines.h"
#include "support/Eventually.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;

// Three seconds of silence, 8 kHz mono, 16 bits: long enough to be seen.
std::string SilentWav() {
  const std::uint32_t samples = 3 * 8000 * 2;
  const auto le = [](std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) {
      text += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return text;
  };
  return "RIFF" + le(36 + samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(samples, 4) + std::string(samples, '\0');
}

class PulseSoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon =
        new PulseDaemon(PulseServerKind::PulseAudio,
                        std::string(HUSHKEY_PULSE_SCRATCH) + "/sound-" + std::to_string(::getpid()),
                        {{{"hushkey_speakers", "Hushkey Speakers"}}, {}, "hushkey_speakers", ""});
    started = daemon->Start();
    ::unsetenv("HUSHKEY_AUDIO_SCENARIO");
    ::setenv("PULSE_SERVER", daemon->Server().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(started) << daemon->Failure();
    ::setenv("PULSE_SERVER", daemon->Server().c_str(), 1);
    Standin::SetDiagnosticSink([this](const std::string&, const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMutex);
      lines.push_back(line);
    });
  }
  void TearDown() override {
    PlaySoundW(nullptr, nullptr, 0);
    Standin::SetDiagnosticSink({});
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(linesMutex);
    return lines;
  }

  BOOL Play() {
    return PlaySoundW(reinterpret_cast<LPCWSTR>(wav.data()), nullptr, SND_MEMORY | SND_ASYNC);
  }

  // How many of the server's playback streams are the sounds' client's.
  static int SoundStreams() {
    const auto listed = daemon->Pactl({"list", "sink-inputs"});
    const std::string name = std::string("application.name = \"") + Pulse::kSoundClientName + "\"";
    int count = 0;
    for (std::size_t at = listed ? listed->find(name) : std::string::npos; at != std::string::npos;
         at = listed->find(name, at + 1)) {
      ++count;
    }
    return count;
  }

  static PulseDaemon* daemon;
  static bool started;
  const std::string wav = SilentWav();
  std::mutex linesMutex;  // guards lines, written by the sink on the player's thread
  std::vector<std::string> lines;
};

PulseDaemon* PulseSoundTest::daemon = nullptr;
bool PulseSoundTest::started = false;

TEST_F(PulseSoundTest, PlaysAStreamOfItsOwnNameAndANewOrNullSoundStopsIt) {
  ASSERT_EQ(Play(), TRUE);
  ASSERT_TRUE(Eventually([] { return SoundStreams() == 1; })) << "no stream of the sounds' client";
  ASSERT_EQ(Play(), TRUE);
  // The second sound replaces the first one: never two at once.
  ASSERT_TRUE(Eventually([] { return SoundStreams() == 1; }));
  EXPECT_EQ(SoundStreams(), 1);
  EXPECT_EQ(PlaySoundW(nullptr, nullptr, 0), TRUE);
  EXPECT_TRUE(Eventually([] { return SoundStreams() == 0; })) << "the sound went on";
  EXPECT_TRUE(Lines().empty()) << Lines().front();
}

TEST_F(PulseSoundTest, AnUnreachableServerIsOneLineUntilASoundPlaysAgain) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/hushkey-no-server", 1);
  Play();
  ASSERT_TRUE(Eventually([&] { return !Lines().empty(); })) << "no line for the missing server";
  Play();

  // Back: the next sounds reach it (a sound played while the failed
  // connection still ends may be lost, so it is tried again).
  ::setenv("PULSE_SERVER", daemon->Server().c_str(), 1);
  bool played = false;
  for (int attempt = 0; attempt < 20 && !played; ++attempt) {
    Play();
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!(played = SoundStreams() == 1) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(played) << "no sound once the server was back";
  const std::vector<std::string> written = Lines();
  ASSERT_EQ(written.size(), 1u) << written.back();
  EXPECT_NE(written[0].find("not reachable"), std::string::npos) << written[0];
}

}  // namespace
