// Recording streams as the audio layer's application sessions, on a server of
// the test's own: two recording clients under two binary names on one source;
// muting one session mutes only that stream, and the source stays live; a
// subscription hears of streams that start, change their mute and end, also
// across a restart of the server. One executable per server kind
// (HUSHKEY_PULSE_KIND_PIPEWIRE), as the layer's backend is chosen once per
// process.
#include <windows.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingClients.h"
#include "audio/AppSessions.h"
#include "support/EventRecorder.h"
#include "support/Eventually.h"
#include "tools/childprocess/ChildProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using Velquist::Audio::AppSession;
using Velquist::Audio::AppSessionChange;
using Velquist::Audio::ListAppSessions;
using Velquist::Audio::SetAppSessionMuted;
using Velquist::Audio::SubscribeToAppSessions;

#ifdef HUSHKEY_PULSE_KIND_PIPEWIRE
constexpr PulseServerKind kKind = PulseServerKind::PipeWire;
#else
constexpr PulseServerKind kKind = PulseServerKind::PulseAudio;
#endif

const std::string kMic = "hushkey_mic";

// What a subscription reports, in order, with a wait for a change that matches.
// The callback shares it (a std::shared_ptr), as a callback already running
// when the subscription ends may still record: the layer does not wait for it.
class ChangeLog {
 public:
  void Record(const AppSessionChange& change) { recorder.Record(change); }

  // The first change of `kind` for the executable that matches `accept`, once
  // it has come (at most 20 s).
  template <typename Accept>
  std::optional<AppSessionChange> WaitFor(AppSessionChange::Kind kind,
                                          const std::string& executable, Accept accept) const {
    std::optional<AppSessionChange> found;
    Eventually([&] {
      for (const auto& change : recorder.Events()) {
        if (change.kind == kind && change.session.executable == executable && accept(change)) {
          found = change;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::optional<AppSessionChange> WaitFor(AppSessionChange::Kind kind,
                                          const std::string& executable) const {
    return WaitFor(kind, executable, [](const AppSessionChange&) { return true; });
  }

  std::vector<AppSessionChange> Of(const std::string& executable) const {
    std::vector<AppSessionChange> changes;
    for (const auto& change : recorder.Events()) {
      if (change.session.executable == executable) {
        changes.push_back(change);
      }
    }
    return changes;
  }

 private:
  TestSupport::EventRecorder<AppSessionChange> recorder;
};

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
    // The process's backend reaches a server that an earlier case restarted
    // only once it has reconnected by itself.
    std::string refusal;
    ASSERT_TRUE(Eventually([&] {
      try {
        ListAppSessions(kMic);
        return true;
      } catch (const Velquist::Audio::device_error& error) {
        refusal = error.what();
        return false;
      }
    })) << "the layer does not reach the source: "
        << refusal;
  }

  std::unique_ptr<ChildProcess> Record(const std::string& name) {
    return StartRecording(*daemon, folder, name, kMic);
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

// Sandboxed clients report the process id inside their own namespace, so two
// programs may share one (binary names of their own: a PipeWire session
// manager restores a stream's mute by its program): each session is known by its own stream's
// binary, and muting one leaves the other live.
TEST_F(HUSHKEY_APP_SESSIONS_TEST, TwoProgramsSharingAProcessIdAreTwoAppsMutedApart) {
  auto chat = StartRecording(*daemon, folder, "sandboxchat", kMic, "", "2");
  auto recorder = StartRecording(*daemon, folder, "sandboxrec", kMic, "", "2");
  ASSERT_TRUE(Eventually([] { return SessionOf("sandboxchat") && SessionOf("sandboxrec"); }))
      << Described();
  const AppSession session = *SessionOf("sandboxchat");
  EXPECT_EQ(session.processId, 2u);
  EXPECT_EQ(SessionOf("sandboxrec")->processId, 2u);
  EXPECT_EQ(session.displayName, "sandboxchat");

  SetAppSessionMuted(kMic, session.sessionId, true);
  const auto mutes = StreamMutes(*daemon);
  EXPECT_EQ(mutes.at("sandboxchat"), "yes");
  EXPECT_EQ(mutes.at("sandboxrec"), "no");
  EXPECT_TRUE(SessionOf("sandboxchat")->muted);
  EXPECT_FALSE(SessionOf("sandboxrec")->muted);
}

// A server that stops answering cannot give its sessions: the list fails
// (so that a release that needs it is tried again) and is never empty as if
// every stream had ended.
TEST_F(HUSHKEY_APP_SESSIONS_TEST, AStalledServerFailsTheListInsteadOfListingNothing) {
  auto chat = Record("stalledchat");
  ASSERT_TRUE(Eventually([] { return SessionOf("stalledchat").has_value(); })) << Described();
  const AppSession session = *SessionOf("stalledchat");
  daemon->Pause();
  // The request that runs out of time tells the backend that the server stalled.
  EXPECT_THROW(SetAppSessionMuted(kMic, session.sessionId, true), Velquist::Audio::device_error);
  std::optional<std::size_t> listed;
  try {
    listed = ListAppSessions(kMic).size();
  } catch (const Velquist::Audio::device_error& error) {
    EXPECT_NE(error.Description().find("AUDCLNT_E_SERVICE_NOT_RUNNING"), std::string::npos)
        << error.Description();
  }
  EXPECT_EQ(listed, std::nullopt) << "listed " << listed.value_or(0) << " sessions";
  daemon->Resume();
  // The list fails until the backend hears the server again.
  ASSERT_TRUE(Eventually([] {
    try {
      return SessionOf("stalledchat").has_value();
    } catch (const Velquist::Audio::device_error&) {
      return false;
    }
  })) << Described();
}

// Through the layer's subscription: a client that starts is Added, a mute from
// the server's mixer is Changed with the new flag, a client that exits is
// Ended, and the same client started again is a new session. The other
// client, recording all along from the same source, is never reported.
TEST_F(HUSHKEY_APP_SESSIONS_TEST, SubscriptionReportsStartMuteEndAndRestartOfOneClientAlone) {
  auto recorder = Record("recorder");
  ASSERT_TRUE(Eventually([] { return SessionOf("recorder").has_value(); })) << Described();
  const auto log = std::make_shared<ChangeLog>();
  const auto subscription =
      SubscribeToAppSessions(kMic, [log](const AppSessionChange& change) { log->Record(change); });

  auto chat = Record("voicechat");
  const auto added = log->WaitFor(AppSessionChange::Added, "voicechat");
  ASSERT_TRUE(added) << Described();
  EXPECT_EQ(added->session.endpointId, kMic);
  EXPECT_EQ(added->session.processId, static_cast<std::uint32_t>(chat->Pid()));
  EXPECT_FALSE(added->session.muted);
  const std::string firstId = added->session.sessionId;

  const auto index = StreamIndex(*daemon, "voicechat");
  ASSERT_TRUE(index) << Described();
  for (const bool muted : {true, false}) {
    ASSERT_TRUE(daemon->Pactl({"set-source-output-mute", *index, muted ? "1" : "0"}));
    const auto changed =
        log->WaitFor(AppSessionChange::Changed, "voicechat",
                     [&](const AppSessionChange& change) { return change.session.muted == muted; });
    ASSERT_TRUE(changed) << "muted " << muted << "\n" << Described();
    EXPECT_EQ(changed->session.sessionId, firstId);
  }

  chat.reset();
  const auto ended = log->WaitFor(AppSessionChange::Ended, "voicechat");
  ASSERT_TRUE(ended) << Described();
  EXPECT_EQ(ended->session.sessionId, firstId);

  chat = Record("voicechat");
  const auto again = log->WaitFor(AppSessionChange::Added, "voicechat", [&](const auto& change) {
    return change.session.sessionId != firstId;
  });
  ASSERT_TRUE(again) << Described();
  EXPECT_EQ(again->session.processId, static_cast<std::uint32_t>(chat->Pid()));

  // Each change of the chat client came once, in order; the recorder none.
  std::vector<AppSessionChange::Kind> kinds;
  for (const auto& change : log->Of("voicechat")) {
    kinds.push_back(change.kind);
  }
  EXPECT_EQ(kinds,
            (std::vector<AppSessionChange::Kind>{AppSessionChange::Added, AppSessionChange::Changed,
                                                 AppSessionChange::Changed, AppSessionChange::Ended,
                                                 AppSessionChange::Added}));
  EXPECT_TRUE(log->Of("recorder").empty());
}

// A server that goes and comes back: the sessions it had end, and a client
// that records on the new server is reported by the same subscription.
TEST_F(HUSHKEY_APP_SESSIONS_TEST, SubscriptionOutlivesARestartOfTheServer) {
  const auto log = std::make_shared<ChangeLog>();
  const auto subscription =
      SubscribeToAppSessions(kMic, [log](const AppSessionChange& change) { log->Record(change); });
  auto chat = Record("voicechat");
  const auto before = log->WaitFor(AppSessionChange::Added, "voicechat");
  ASSERT_TRUE(before) << Described();

  daemon->Kill();
  chat.reset();  // a client of the killed server, which has probably ended already
  const auto ended = log->WaitFor(AppSessionChange::Ended, "voicechat");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->session.sessionId, before->session.sessionId);

  ASSERT_TRUE(daemon->Start()) << daemon->Failure();
  ASSERT_TRUE(Eventually([] { return daemon->SourceMuted(kMic).has_value(); }));
  // Whether the backend has reconnected yet or not, the new stream is heard
  // of: by its event, or in the state read after the reconnection.
  chat = Record("voicechat");
  const auto after = log->WaitFor(AppSessionChange::Added, "voicechat", [&](const auto& change) {
    return change.session.sessionId != before->session.sessionId;
  });
  ASSERT_TRUE(after) << Described();
  EXPECT_EQ(after->session.processId, static_cast<std::uint32_t>(chat->Pid()));
}

}  // namespace
