// Recording streams as the audio layer's application sessions, on a server of
// the test's own: two recording clients under two binary names on one source;
// muting one session mutes only that stream, and the source stays live. One
// executable per server kind (HUSHKEY_PULSE_KIND_PIPEWIRE), as the layer's
// backend is chosen once per process.
#include <windows.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AppSessions.h"
#include "support/Eventually.h"
#include "tools/childprocess/ChildProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using Velquist::Audio::AppSession;
using Velquist::Audio::ListAppSessions;
using Velquist::Audio::SetAppSessionMuted;

#ifdef HUSHKEY_PULSE_KIND_PIPEWIRE
constexpr PulseServerKind kKind = PulseServerKind::PipeWire;
#else
constexpr PulseServerKind kKind = PulseServerKind::PulseAudio;
#endif

const std::string kMic = "hushkey_mic";

// The "Mute:" line of each stream that `pactl list source-outputs` shows, by
// its application.process.binary.
std::map<std::string, std::string> StreamMutes(const PulseDaemon& daemon) {
  std::map<std::string, std::string> mutes;
  const auto listing = daemon.Pactl({"list", "source-outputs"});
  if (!listing) {
    return mutes;
  }
  std::istringstream lines(*listing);
  std::string line;
  std::string mute;
  while (std::getline(lines, line)) {
    const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (text.rfind("Source Output #", 0) == 0) {
      mute.clear();
    }
    if (text.rfind("Mute: ", 0) == 0) {
      mute = text.substr(6);
    }
    const std::string key = "application.process.binary = \"";
    if (text.rfind(key, 0) == 0) {
      mutes[text.substr(key.size(), text.size() - key.size() - 1)] = mute;
    }
  }
  return mutes;
}

class PulseAppSessionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!PulseDaemon::Available(kKind)) {
      return;
    }
    folder = std::string(HUSHKEY_PULSE_SCRATCH) + "/app-sessions-" + std::to_string(::getpid());
    daemon = new PulseDaemon(kKind, folder, {{}, {{kMic, "Hushkey Microphone"}}, "", kMic});
    started = daemon->Start();
    // The layer's backend is the process's, chosen and connected on first use.
    ::unsetenv("HUSHKEY_AUDIO_SCENARIO");
    ::setenv("PULSE_SERVER", daemon->Server().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

  void SetUp() override {
    if (daemon == nullptr) {
      GTEST_SKIP() << "this server kind is not installed";
    }
    ASSERT_TRUE(started) << daemon->Failure();
    // A client that starts before the source is there fails ("No such entity").
    ASSERT_TRUE(Eventually([] { return daemon->SourceMuted(kMic).has_value(); }));
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }

  // A copy of parec under `name`: the server reads the binary name from the
  // executable itself, so a symbolic link would still be "parec". The tool
  // picks its direction from its own name unless told ("voicechat" would
  // play), hence --record.
  std::unique_ptr<ChildProcess> Record(const std::string& name) {
    const std::filesystem::path program = folder + "/" + name;
    std::filesystem::copy_file("/usr/bin/parec", program,
                               std::filesystem::copy_options::overwrite_existing);
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{program.string(), "--record", "--device=" + kMic, "/dev/null"},
        std::map<std::string, std::string>{{"PULSE_SERVER", daemon->Server()}},
        folder + "/" + name + ".log");
  }

  static std::optional<AppSession> SessionOf(const std::string& executable) {
    for (const auto& session : ListAppSessions(kMic)) {
      if (session.executable == executable) {
        return session;
      }
    }
    return std::nullopt;
  }

  // For a failure's message: the sessions the layer lists, and the streams.
  static std::string Described() {
    std::string text = "sessions:";
    for (const auto& session : ListAppSessions(kMic)) {
      text += " " + session.sessionId + "=" + session.executable;
    }
    return text + "\n" + daemon->Pactl({"list", "source-outputs"}).value_or("(pactl failed)");
  }

  static inline PulseDaemon* daemon = nullptr;
  static inline bool started = false;
  static inline std::string folder;
};

// Each kind's executable names its cases after the server, so that the two
// sets stay apart in the test list.
#ifdef HUSHKEY_PULSE_KIND_PIPEWIRE
using PipeWireAppSessionsTest = PulseAppSessionsTest;
#define HUSHKEY_APP_SESSIONS_TEST PipeWireAppSessionsTest
#else
using PulseAudioAppSessionsTest = PulseAppSessionsTest;
#define HUSHKEY_APP_SESSIONS_TEST PulseAudioAppSessionsTest
#endif

TEST_F(HUSHKEY_APP_SESSIONS_TEST, MutingOneAppsStreamLeavesTheOtherAndTheSourceLive) {
  auto chat = Record("voicechat");
  auto recorder = Record("recorder");
  ASSERT_TRUE(Eventually([] { return SessionOf("voicechat") && SessionOf("recorder"); }))
      << Described();
  const AppSession session = *SessionOf("voicechat");
  EXPECT_FALSE(session.muted);
  EXPECT_EQ(session.endpointId, kMic);
  EXPECT_EQ(session.processId, static_cast<std::uint32_t>(chat->Pid()));

  SetAppSessionMuted(kMic, session.sessionId, true);
  const auto mutes = StreamMutes(*daemon);
  EXPECT_EQ(mutes.at("voicechat"), "yes");
  EXPECT_EQ(mutes.at("recorder"), "no");
  EXPECT_EQ(daemon->SourceMuted(kMic), false);
  EXPECT_TRUE(SessionOf("voicechat")->muted);
  EXPECT_FALSE(SessionOf("recorder")->muted);

  SetAppSessionMuted(kMic, session.sessionId, false);
  EXPECT_EQ(StreamMutes(*daemon).at("voicechat"), "no");

  // A stream that has gone is no session any more, and muting it is an error.
  chat.reset();
  ASSERT_TRUE(Eventually([] { return !SessionOf("voicechat"); }));
  EXPECT_THROW(SetAppSessionMuted(kMic, session.sessionId, true),
               Velquist::Audio::device_not_available_error);
  EXPECT_TRUE(SessionOf("recorder"));
}

}  // namespace
