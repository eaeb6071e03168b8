// Default-endpoint queries, default-change subscriptions and changing a
// default, against the simulated system.
#include "audio/DefaultDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SimulatedAudioFixture.h"

namespace Velquist::Audio {
namespace {

using Testing::CallbackRecorder;
using Testing::SimulatedAudioTest;

using DefaultChange = std::tuple<AudioDeviceDirection, AudioDeviceRole, std::string>;

// Tests of the default-device functions. Each reported change is recorded as one tuple of
// direction, role and id, so a whole sequence of reports can be compared with an expected vector
// in a single check.
class DefaultDevicesTest : public SimulatedAudioTest {
 protected:
  // The callback holds `recorder` by reference, so the recorder has to outlive the subscription.
  // The tests declare it first, which makes the subscription the earlier of the two to be
  // destroyed.
  static std::unique_ptr<DefaultChangeSubscription> Subscribe(
      CallbackRecorder<DefaultChange>& recorder) {
    return SubscribeToDefaultChanges(
        [&recorder](AudioDeviceDirection direction, AudioDeviceRole role, const std::string& id) {
          recorder.Record(DefaultChange{direction, role, id});
        });
  }
};

TEST_F(DefaultDevicesTest, QueriesEachFlowAndRole) {
  const std::string mic = AddEndpoint("mic", eCapture);
  const std::string headset = AddEndpoint("headset", eCapture);
  const std::string speaker = AddEndpoint("speaker", eRender);
  Sim().SetDefault(eCapture, eConsole, mic);
  Sim().SetDefault(eCapture, eCommunications, headset);
  Sim().SetDefault(eRender, eConsole, speaker);

  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Default), mic);
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Communications),
            headset);
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Output, AudioDeviceRole::Default), speaker);
  // The console role has a speaker, yet the communications role stays empty: a role without a
  // default does not fall back to another one.
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Output, AudioDeviceRole::Communications),
            "");
}

TEST_F(DefaultDevicesTest, IsReadFreshEveryTime) {
  const std::string first = AddEndpoint("first");
  const std::string second = AddEndpoint("second");
  Sim().SetDefault(eCapture, eConsole, first);
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Default), first);
  // There is no Flush() after this change, so the query below must see the new default without
  // waiting for a notification to be delivered.
  Sim().SetDefault(eCapture, eConsole, second);
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Default), second);
}

TEST_F(DefaultDevicesTest, NoEndpointOrNoEnumeratorGivesAnEmptyId) {
  // A render endpoint alone leaves the capture direction without a default, so the first empty id
  // comes from a working enumerator.
  AddEndpoint("speaker", eRender);
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Default), "");

  const std::string mic = AddEndpoint("mic", eCapture);
  Sim().SetDefault(eCapture, eConsole, mic);
  // A default is set by now, so the empty id below is due to the enumerator. A query answers with
  // an empty string where subscribing would throw.
  Sim().SetEnumeratorOffered(false);
  EXPECT_EQ(QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Default), "");
}

TEST_F(DefaultDevicesTest, ReportsConsoleAndCommunicationsChangesOnAnotherThread) {
  const std::string mic = AddEndpoint("mic", eCapture);
  const std::string speaker = AddEndpoint("speaker", eRender);
  CallbackRecorder<DefaultChange> recorder;
  auto subscription = Subscribe(recorder);
  ASSERT_NE(subscription, nullptr);

  Sim().SetDefault(eCapture, eConsole, mic);
  Sim().SetDefault(eRender, eCommunications, speaker);
  // Waiting covers the two expected reports; the Flush() after it lets a surplus one arrive too,
  // so that the exact comparison would show it.
  ASSERT_TRUE(recorder.WaitForCount(2));
  Sim().Flush();
  EXPECT_EQ(recorder.Events(),
            (std::vector<DefaultChange>{
                {AudioDeviceDirection::Input, AudioDeviceRole::Default, mic},
                {AudioDeviceDirection::Output, AudioDeviceRole::Communications, speaker}}));
  for (const std::thread::id thread : recorder.Threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

// AudioDeviceRole::Default stands for eConsole, so a change of eMultimedia has no counterpart to
// report. The calls after it raise endpoint events, which a default subscription must ignore.
TEST_F(DefaultDevicesTest, MultimediaChangeAndEndpointEventsAreNotReported) {
  const std::string mic = AddEndpoint("mic", eCapture);
  CallbackRecorder<DefaultChange> recorder;
  auto subscription = Subscribe(recorder);
  ASSERT_NE(subscription, nullptr);

  Sim().SetDefault(eCapture, eMultimedia, mic);
  AddEndpoint("added", eCapture);
  Sim().SetState(mic, DEVICE_STATE_DISABLED);
  Sim().SetFriendlyName(mic, "Renamed");
  // Reports arrive on another thread. Without this Flush() the list could be empty merely because
  // nothing had been delivered yet.
  Sim().Flush();
  EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(DefaultDevicesTest, RoleLeftWithoutEndpointReportsAnEmptyId) {
  const std::string mic = AddEndpoint("mic", eCapture);
  Sim().SetDefault(eCapture, eCommunications, mic);
  // Delivers the change made during setup before anyone subscribes; otherwise it could reach the
  // recorder as an extra event.
  Sim().Flush();
  CallbackRecorder<DefaultChange> recorder;
  auto subscription = Subscribe(recorder);
  ASSERT_NE(subscription, nullptr);

  // Removes the only capture endpoint. Just the communications role had a default, so one report
  // is expected, with an empty id.
  Sim().RemoveEndpoint(mic);
  ASSERT_TRUE(recorder.WaitForCount(1));
  Sim().Flush();
  EXPECT_EQ(recorder.Events(), (std::vector<DefaultChange>{{AudioDeviceDirection::Input,
                                                            AudioDeviceRole::Communications, ""}}));
}

TEST_F(DefaultDevicesTest, DestroyingOneSubscriptionLeavesTheOthers) {
  const std::string first = AddEndpoint("first");
  const std::string second = AddEndpoint("second");
  CallbackRecorder<DefaultChange> earlier;
  CallbackRecorder<DefaultChange> doomed;
  auto earlierSubscription = Subscribe(earlier);
  auto doomedSubscription = Subscribe(doomed);
  CallbackRecorder<DefaultChange> later;
  auto laterSubscription = Subscribe(later);
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 3u);

  // Destroying the subscription unregisters it at once: the count falls from 3 to 2 with no
  // Flush() in between. The middle one is removed, so neighbours on both sides are checked.
  doomedSubscription.reset();
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 2u);
  Sim().SetDefault(eCapture, eConsole, first);
  Sim().SetDefault(eCapture, eConsole, second);
  ASSERT_TRUE(earlier.WaitForCount(2));
  ASSERT_TRUE(later.WaitForCount(2));
  Sim().Flush();
  EXPECT_TRUE(doomed.Events().empty());
  EXPECT_EQ(earlier.Events(), later.Events());
}

TEST_F(DefaultDevicesTest, RefusedRegistrationThrowsAndFreesTheNotifier) {
  Sim().SetEndpointRegistrationsRefused(true);
  // Shows when the callback is destroyed. The lambda holds a copy of the token, so `watch` expires
  // once the test's own reference and every copy of the callback are gone.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  try {
    SubscribeToDefaultChanges(
        [token](AudioDeviceDirection, AudioDeviceRole, const std::string&) {});
    ADD_FAILURE() << "no error";
  } catch (const operation_not_supported_error& error) {
    // The error names the platform call that failed and keeps its HRESULT, so callers can tell
    // what was refused.
    EXPECT_EQ(error.Call(), "IMMDeviceEnumerator::RegisterEndpointNotificationCallback");
    EXPECT_EQ(error.Result(), E_FAIL);
  }
  // The test's own reference has to go first, or `watch` could not expire even with the notifier
  // freed.
  token.reset();
  EXPECT_TRUE(watch.expired()) << "the notification object was not freed";
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 0u);
}

TEST_F(DefaultDevicesTest, NoEnumeratorThrows) {
  Sim().SetEnumeratorOffered(false);
  EXPECT_THROW(
      SubscribeToDefaultChanges([](AudioDeviceDirection, AudioDeviceRole, const std::string&) {}),
      device_not_available_error);
}

TEST_F(DefaultDevicesTest, ThrowingCallbackDoesNotReachTheNotificationThread) {
  const std::string first = AddEndpoint("first");
  const std::string second = AddEndpoint("second");
  CallbackRecorder<DefaultChange> recorder;
  auto subscription = SubscribeToDefaultChanges(
      [&recorder](AudioDeviceDirection direction, AudioDeviceRole role, const std::string& id) {
        recorder.Record(DefaultChange{direction, role, id});
        // An int is not a std::exception, so catching that type alone would not stop it. An
        // exception that escapes a thread's function ends the process through std::terminate.
        throw 42;
      });
  Sim().SetDefault(eCapture, eConsole, first);
  Sim().SetDefault(eCapture, eConsole, second);
  ASSERT_TRUE(recorder.WaitForCount(2)) << "the second notification still arrived";
}

TEST_F(DefaultDevicesTest, ChangeDefaultDeviceMakesNoCallForTheCurrentDefault) {
  const std::string mic = AddEndpoint("mic");
  Sim().SetDefault(eCapture, eCommunications, mic);
  ChangeDefaultDevice(AudioDeviceDirection::Input, AudioDeviceRole::Communications, mic);
  // The request list holds what ChangeDefaultDevice asks of the platform; the simulator's own
  // SetDefault above leaves no entry in it.
  EXPECT_TRUE(Sim().SetDefaultEndpointCalls().empty());
}

TEST_F(DefaultDevicesTest, ChangeDefaultDeviceChangesOnlyTheGivenRole) {
  const std::string mic = AddEndpoint("mic");
  const std::string headset = AddEndpoint("headset");
  // All three roles start on the same device, so a role changed by mistake would stand out in the
  // checks below.
  for (ERole role : {eConsole, eMultimedia, eCommunications}) {
    Sim().SetDefault(eCapture, role, mic);
  }
  ChangeDefaultDevice(AudioDeviceDirection::Input, AudioDeviceRole::Communications, headset);
  EXPECT_EQ(Sim().SetDefaultEndpointCalls(),
            (std::vector<simaudio::DefaultEndpointRequest>{{headset, eCommunications}}));
  EXPECT_EQ(Sim().Default(eCapture, eCommunications), headset);
  EXPECT_EQ(Sim().Default(eCapture, eConsole), mic);
  EXPECT_EQ(Sim().Default(eCapture, eMultimedia), mic);

  // The Default role moves eConsole alone; eMultimedia stays on `mic`. The request count of 2 is
  // one from the communications change and one from this.
  ChangeDefaultDevice(AudioDeviceDirection::Input, AudioDeviceRole::Default, headset);
  EXPECT_EQ(Sim().SetDefaultEndpointCalls().size(), 2u);
  EXPECT_EQ(Sim().Default(eCapture, eConsole), headset);
  EXPECT_EQ(Sim().Default(eCapture, eMultimedia), mic);
}

}  // namespace
}  // namespace Velquist::Audio
