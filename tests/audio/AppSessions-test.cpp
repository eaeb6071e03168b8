// Programs' sessions on capture endpoints: listing, muting and notifications,
// against the simulated system.
#include "audio/AppSessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedAudioFixture.h"
#include "audio/AudioDeviceTypes.h"
#include "runtime/KnownGuids.h"
#include "support/ProgramSession.h"

namespace Velquist::Audio {
namespace {

using Standin::PlatformOperation;
using Testing::CallbackRecorder;
using Testing::SimulatedAudioTest;
using TestSupport::ProgramSession;

// Drives a simulated system through Sim() and checks what listing, muting and subscribing to
// programs' capture sessions return, throw or report. The fixture offers two capture endpoints;
// tests start sessions on them, then act through the audio functions or straight on the simulator,
// which plays the part of the system and other programs. Reports arrive on the notification thread
// and collect in a shared recorder, so tests wait for a count or flush before reading it. Failure
// tests make one platform operation return an HRESULT and check the exception and that no
// registration is left.
class AppSessionsTest : public SimulatedAudioTest {
 protected:
  void SetUp() override {
    SimulatedAudioTest::SetUp();
    mic = AddEndpoint("mic");
    headset = AddEndpoint("headset");
  }

  // The callback captures this, so the subscription must not outlive the fixture; tests keep it in
  // a local, which goes before the members do. An empty endpointId watches the sessions of both
  // capture endpoints.
  std::unique_ptr<AppSessionSubscription> Subscribe(const std::string& endpointId) {
    return SubscribeToAppSessions(
        endpointId, [this](const AppSessionChange& change) { changes.Record(change); });
  }

  std::string mic;
  std::string headset;
  CallbackRecorder<AppSessionChange> changes;
};

// Keeps the order of the listing, so comparing the result checks order as well as membership.
std::vector<std::string> SessionIds(const std::vector<AppSession>& sessions) {
  std::vector<std::string> ids;
  for (const auto& session : sessions) {
    ids.push_back(session.sessionId);
  }
  return ids;
}

TEST_F(AppSessionsTest, ListsTheSessionsOfOneEndpointOrOfEveryActiveCaptureEndpoint) {
  // A render endpoint and one that stops being active both get a session, and neither session may
  // show up in the listing over all endpoints.
  const std::string speaker = AddEndpoint("speaker", eRender);
  const std::string unplugged = AddEndpoint("unplugged");
  Sim().StartCapture(
      mic, ProgramSession("chat#1", 40, "C:\\Program Files\\Chat\\voicechat.exe", false, "Chat"));
  Sim().StartCapture(mic, ProgramSession("system", 0, ""));  // the system sounds
  Sim().StartCapture(headset, ProgramSession("rec#1", 41, "/usr/bin/recorder"));
  Sim().StartCapture(speaker, ProgramSession("player#1", 42, "/usr/bin/player"));
  Sim().StartCapture(unplugged, ProgramSession("old#1", 43, "/usr/bin/old"));
  // The state changes only after old#1 has started, so the endpoint is left out for its state and
  // not for want of a session.
  Sim().SetState(unplugged, DEVICE_STATE_UNPLUGGED);

  const std::vector<AppSession> onMic = ListAppSessions(mic);
  // Two sessions were started on mic, but the one with process 0 is not listed. The assertion also
  // ends the test before onMic[0] could read an empty vector.
  ASSERT_EQ(onMic.size(), 1u);
  // The path is cut to its last component, with backslashes here and forward slashes for the
  // headset's recorder. The session's own name "Chat" wins over the executable.
  EXPECT_EQ(onMic[0], (AppSession{mic, "chat#1", 40, "voicechat.exe", "Chat", false}));

  // The headset's session has no name of its own: the executable stands in.
  EXPECT_EQ(ListAppSessions(headset),
            (std::vector<AppSession>{{headset, "rec#1", 41, "recorder", "recorder", false}}));
  EXPECT_EQ(SessionIds(ListAppSessions("")), (std::vector<std::string>{"chat#1", "rec#1"}));
}

TEST_F(AppSessionsTest, AnEndedSessionIsNoLongerListed) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  // Both sessions belong to process 40, so ending chat#1 must be matched by session id; matching
  // by process would drop chat#2 as well.
  Sim().StartCapture(mic, ProgramSession("chat#2", 40, "/usr/bin/voicechat"));
  Sim().StopCapture(mic, "chat#1");
  EXPECT_EQ(SessionIds(ListAppSessions(mic)), (std::vector<std::string>{"chat#2"}));
}

TEST_F(AppSessionsTest, MutesOnlyTheOneSessionAndSettingTheSameFlagIsNoError) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  Sim().StartCapture(mic, ProgramSession("rec#1", 41, "/usr/bin/recorder"));
  SetAppSessionMuted(mic, "chat#1", true);
  EXPECT_TRUE(Sim().SessionMuted(mic, "chat#1"));
  EXPECT_FALSE(Sim().SessionMuted(mic, "rec#1"));
  EXPECT_FALSE(Sim().Muted(mic));  // the endpoint stays live
  EXPECT_NO_THROW(SetAppSessionMuted(mic, "chat#1", true));
  // Index 0 is chat#1 because it was started first.
  EXPECT_TRUE(ListAppSessions(mic)[0].muted);
  SetAppSessionMuted(mic, "chat#1", false);
  EXPECT_FALSE(Sim().SessionMuted(mic, "chat#1"));
}

TEST_F(AppSessionsTest, MutingAnEndedSessionOrOneOnAGoneEndpointThrows) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  Sim().StopCapture(mic, "chat#1");
  EXPECT_THROW(SetAppSessionMuted(mic, "chat#1", true), device_not_available_error);

  Sim().StartCapture(headset, ProgramSession("rec#1", 41, "/usr/bin/recorder"));
  Sim().RemoveEndpoint(headset);
  // A plain try block instead of EXPECT_THROW, because the exception's Call() is checked too: it
  // must name some platform call, whichever one failed.
  try {
    SetAppSessionMuted(headset, "rec#1", true);
    ADD_FAILURE() << "no error";
  } catch (const device_not_available_error& error) {
    EXPECT_FALSE(error.Call().empty());
  }
}

TEST_F(AppSessionsTest, ReportsNewChangedAndEndedSessionsOnTheNotificationThread) {
  // Starts before the subscription and so gets no Added report, yet its later mute must arrive as
  // Changed: sessions already there are watched too.
  Sim().StartCapture(mic, ProgramSession("present#1", 39, "/usr/bin/recorder"));
  auto subscription = Subscribe(mic);
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  Sim().StartCapture(headset,
                     ProgramSession("elsewhere#1", 41, "/usr/bin/voicechat"));  // not watched
  // Waiting here puts the Added report ahead of the mute, so events[0] can be expected with muted
  // still false.
  ASSERT_TRUE(changes.WaitForCount(1));
  Sim().SetSessionMuted(mic, "chat#1", true);  // the system's mixer
  SetAppSessionMuted(mic, "present#1", true);  // ours
  Sim().StopCapture(mic, "chat#1");
  // One Added, two Changed and one Ended make four. The flush that follows lets any surplus report
  // arrive, so that the exact size check would catch it.
  ASSERT_TRUE(changes.WaitForCount(4));
  Sim().Flush();

  const AppSession chat{mic, "chat#1", 40, "voicechat", "voicechat", false};
  AppSession chatMuted = chat;
  chatMuted.muted = true;
  const AppSession presentMuted{mic, "present#1", 39, "recorder", "recorder", true};
  const auto events = changes.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, AppSessionChange::Added);
  EXPECT_EQ(events[0].session, chat);
  EXPECT_EQ(events[1].kind, AppSessionChange::Changed);
  EXPECT_EQ(events[1].session, chatMuted);
  EXPECT_EQ(events[2].kind, AppSessionChange::Changed);
  EXPECT_EQ(events[2].session, presentMuted);
  EXPECT_EQ(events[3].kind, AppSessionChange::Ended);
  // An Ended report carries the session's last known state, here with the mute set before it
  // stopped.
  EXPECT_EQ(events[3].session, chatMuted);
  for (const auto& thread : changes.Threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(AppSessionsTest, EverySessionEndsOnceWhenItsEndpointGoes) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  // chat#1 is already running and is not reported as new, so the first report is rec#1's Added;
  // the two Ended reports bring the count to three.
  auto subscription = Subscribe("");
  Sim().StartCapture(headset, ProgramSession("rec#1", 41, "/usr/bin/recorder"));
  ASSERT_TRUE(changes.WaitForCount(1));
  Sim().RemoveEndpoint(mic);
  // Disabling an endpoint must end its sessions just as removing one does.
  Sim().SetState(headset, DEVICE_STATE_DISABLED);
  ASSERT_TRUE(changes.WaitForCount(3));
  Sim().Flush();
  const auto events = changes.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, AppSessionChange::Ended);
  EXPECT_EQ(events[1].session.sessionId, "chat#1");
  EXPECT_EQ(events[2].kind, AppSessionChange::Ended);
  EXPECT_EQ(events[2].session.sessionId, "rec#1");
}

TEST_F(AppSessionsTest, DestroyingTheSubscriptionUnregistersEverything) {
  Sim().StartCapture(mic, ProgramSession("present#1", 39, "/usr/bin/recorder"));
  auto subscription = Subscribe(mic);
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  ASSERT_TRUE(changes.WaitForCount(1));
  Sim().Flush();
  // One registration for new sessions on the endpoint, plus one for the events of each session,
  // whether it was there before the subscription or came later.
  EXPECT_EQ(Sim().SessionNotificationCount(mic), 1u);
  EXPECT_EQ(Sim().SessionEventsCount(mic, "present#1"), 1u);
  EXPECT_EQ(Sim().SessionEventsCount(mic, "chat#1"), 1u);

  // The counts are read without a flush, so everything must be unregistered by the time the
  // destructor returns.
  subscription.reset();
  EXPECT_EQ(Sim().SessionNotificationCount(mic), 0u);
  EXPECT_EQ(Sim().SessionEventsCount(mic, "present#1"), 0u);
  EXPECT_EQ(Sim().SessionEventsCount(mic, "chat#1"), 0u);
  // A new session and a mute change would each have caused a report; the count stays at one, the
  // Added for chat#1.
  Sim().StartCapture(mic, ProgramSession("chat#2", 40, "/usr/bin/voicechat"));
  Sim().SetSessionMuted(mic, "present#1", true);
  Sim().Flush();
  EXPECT_EQ(changes.Events().size(), 1u);
}

// The simulator reports new sessions only once an enumerator was asked for,
// as Windows does: a subscription that skipped it would hear nothing there.
TEST_F(AppSessionsTest, TheSimulatorReportsNewSessionsOnlyAfterTheEnumeratorWasAsked) {
  auto subscription = Subscribe(mic);
  Sim().Reset();  // forgets that the enumerator was asked; registrations stay
  // Brings the endpoint back under the id that was subscribed to, so the silence below is not due
  // to a different endpoint.
  Sim().AddEndpoint(Endpoint(mic));
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  Sim().Flush();
  EXPECT_TRUE(changes.Events().empty());
}

// The program comes from the session's identifier, else from its process;
// with neither the name is empty.
TEST_F(AppSessionsTest, TheProgramIsTheSessionsOwnElseItsProcesssElseUnknown) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  // With any count but one it returns a text such as "(0 sessions)", so a wrong listing fails with
  // a readable message instead of indexing out of bounds.
  const auto executable = [&] {
    const auto sessions = ListAppSessions(mic);
    return sessions.size() == 1 ? sessions[0].executable
                                : "(" + std::to_string(sessions.size()) + " sessions)";
  };
  // Injected failures stay in force until replaced. First only the process lookup fails and the
  // identifier supplies the name, then both fail and the name is empty, and last S_OK restores the
  // process lookup while the identifier still fails.
  Sim().SetOperationFailure(PlatformOperation::QueryFullProcessImageName, E_ACCESSDENIED);
  EXPECT_EQ(executable(), "voicechat");
  Sim().SetOperationFailure(PlatformOperation::SessionGetIdentifier, E_OUTOFMEMORY);
  EXPECT_EQ(executable(), "");
  Sim().SetOperationFailure(PlatformOperation::QueryFullProcessImageName, S_OK);
  EXPECT_EQ(executable(), "voicechat");
}

// Pairs the operation made to fail with the exact text that the exception's Call() must return.
struct FailingOperation {
  PlatformOperation operation;
  const char* call;
};

class AppSessionFailureTest : public AppSessionsTest,
                              public ::testing::WithParamInterface<FailingOperation> {};

// Every failed platform call reaches the caller with its name and HRESULT.
TEST_P(AppSessionFailureTest, ListingMutingAndSubscribingNameTheFailedCall) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  const HRESULT error = E_OUTOFMEMORY;
  // Set after the session has started and left in place, so listing, muting and subscribing each
  // run into the same failure.
  Sim().SetOperationFailure(GetParam().operation, error);
  auto expectFailure = [&](auto&& operation) {
    try {
      operation();
      ADD_FAILURE() << "no error for " << GetParam().call;
    } catch (const device_error& failure) {
      EXPECT_EQ(failure.Call(), GetParam().call);
      EXPECT_EQ(failure.Result(), error);
    }
  };
  expectFailure([&] { ListAppSessions(mic); });
  expectFailure([&] { SetAppSessionMuted(mic, "chat#1", true); });
  expectFailure([&] { Subscribe(mic); });
  EXPECT_EQ(Sim().SessionNotificationCount(mic), 0u);  // nothing left registered
}

// An operation belongs here only if listing, muting and subscribing all depend on it, since each
// row runs all three. Reading the identifier or the process image name does not qualify, as their
// failure only leads to a fallback name; SetMute and the registration call have their own test
// below.
INSTANTIATE_TEST_SUITE_P(
    EachSessionCall, AppSessionFailureTest,
    ::testing::Values(FailingOperation{PlatformOperation::DeviceActivate,
                                       "IMMDevice::Activate(IAudioSessionManager2)"},
                      FailingOperation{PlatformOperation::GetSessionEnumerator,
                                       "IAudioSessionManager2::GetSessionEnumerator"},
                      FailingOperation{PlatformOperation::SessionEnumeratorGetSession,
                                       "IAudioSessionEnumerator::GetSession"},
                      FailingOperation{PlatformOperation::SessionGetProcessId,
                                       "IAudioSessionControl2::GetProcessId"},
                      FailingOperation{PlatformOperation::SessionGetInstanceIdentifier,
                                       "IAudioSessionControl2::GetSessionInstanceIdentifier"},
                      FailingOperation{PlatformOperation::SessionGetMute,
                                       "ISimpleAudioVolume::GetMute"}));

TEST_F(AppSessionsTest, RefusedOperationsOfMutingAndSubscribing) {
  Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
  // The same E_ACCESSDENIED surfaces as a different type depending on the call:
  // device_not_available_error from SetMute, operation_not_supported_error from registering for
  // notifications.
  Sim().SetOperationFailure(PlatformOperation::SessionSetMute, E_ACCESSDENIED);
  try {
    SetAppSessionMuted(mic, "chat#1", true);
    ADD_FAILURE() << "no error";
  } catch (const device_not_available_error& error) {
    EXPECT_EQ(error.Call(), "ISimpleAudioVolume::SetMute");
  }
  EXPECT_FALSE(Sim().SessionMuted(mic, "chat#1"));

  Sim().SetOperationFailure(PlatformOperation::RegisterSessionNotification, E_ACCESSDENIED);
  EXPECT_THROW(Subscribe(mic), operation_not_supported_error);
  // With "" the first endpoint's registration is undone when the second fails.
  EXPECT_THROW(Subscribe(""), operation_not_supported_error);
  EXPECT_EQ(Sim().SessionNotificationCount(mic), 0u);
  EXPECT_EQ(Sim().SessionNotificationCount(headset), 0u);
}

TEST(SameExecutableTest, ComparesExactlyOnLinux) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The second row rules out ignoring case and the third a prefix match. Two empty names, as
  // listed for unknown programs, compare as the same.
  const Case cases[] = {{"voicechat", "voicechat", true},
                        {"voicechat", "VoiceChat", false},
                        {"voicechat", "voicechat2", false},
                        {"", "", true}};
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(SameExecutable(a, b), same) << a << " / " << b;
  }
}

}  // namespace
}  // namespace Velquist::Audio
