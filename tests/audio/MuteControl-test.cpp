// Mute flag, the endpoint-volume cache and mute-change subscriptions, against
// the simulated system.
#include "audio/MuteControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimulatedAudioFixture.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/internal/DeviceLookup.h"

namespace Velquist::Audio {
namespace {

using Testing::CallbackRecorder;
using Testing::SimulatedAudioTest;

// Tests of the mute functions that take an id, which share a cache of endpoint-volume interfaces,
// and of EndpointVolumeControl, which stays with the interface it was opened on. Changes made
// through Sim() play the part of another program.
class MuteControlTest : public SimulatedAudioTest {
 protected:
  // A subscription whose callback records into `recorder`.
  static std::unique_ptr<VolumeChangeSubscription> Subscribe(const std::string& id,
                                                             CallbackRecorder<bool>& recorder) {
    // `recorder` is held by reference and must outlive the returned subscription, so the tests
    // declare it first.
    return SubscribeToMuteChanges(id, [&recorder](bool isMuted) { recorder.Record(isMuted); });
  }
};

TEST_F(MuteControlTest, ReadsAndSetsTheFlagIdempotently) {
  const std::string id = AddEndpoint("mic");
  EXPECT_FALSE(ReadMuteState(id));
  MuteEndpoint(id);
  // Asking the simulated system directly shows that the flag really reached the endpoint and is
  // not just remembered by the layer.
  EXPECT_TRUE(Sim().Muted(id));
  EXPECT_TRUE(ReadMuteState(id));
  EXPECT_NO_THROW(MuteEndpoint(id));
  EXPECT_TRUE(ReadMuteState(id));
  UnmuteEndpoint(id);
  EXPECT_NO_THROW(UnmuteEndpoint(id));
  EXPECT_FALSE(ReadMuteState(id));
  EXPECT_FALSE(Sim().Muted(id));
}

TEST_F(MuteControlTest, ReadsAnotherProgramsChange) {
  const std::string id = AddEndpoint("mic");
  // This first read puts the interface in the cache. The read after the outside change must still
  // return true, so the interface may be cached but the flag may not.
  EXPECT_FALSE(ReadMuteState(id));
  Sim().SetMuted(id, true);
  EXPECT_TRUE(ReadMuteState(id));
}

TEST_F(MuteControlTest, ActivatesOncePerIdAndLooksTheDeviceUpOnce) {
  const std::string id = AddEndpoint("mic");
  ReadMuteState(id);
  MuteEndpoint(id);
  UnmuteEndpoint(id);
  // With the read, the two changes and the two lookups below, this makes six uses of the endpoint,
  // all served by one activation and one device lookup.
  auto subscription = SubscribeToMuteChanges(id, [](bool) {});
  EXPECT_EQ(LookupEndpointVolume(id).Get(), LookupEndpointVolume(id).Get());
  EXPECT_EQ(Sim().ActivateCalls(id), 1);
  EXPECT_EQ(Sim().GetDeviceCalls(id), 1);
}

TEST_F(MuteControlTest, EveryOperationThrowsTheLookupErrors) {
  const std::string unknown = FreshId("unknown");
  const std::string noVolume = AddEndpoint("no-volume");
  // This device can be found but offers no volume interface. Lookup succeeds and activation fails,
  // which gives a different error type from that of an unknown id.
  Sim().SetEndpointVolumeOffered(noVolume, false);

  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> operations = {
      {"ReadMuteState", [](const std::string& id) { ReadMuteState(id); }},
      {"MuteEndpoint", [](const std::string& id) { MuteEndpoint(id); }},
      {"UnmuteEndpoint", [](const std::string& id) { UnmuteEndpoint(id); }},
      {"SubscribeToMuteChanges",
       [](const std::string& id) { SubscribeToMuteChanges(id, [](bool) {}); }},
  };
  // Each of the four rounds makes one failing lookup of `unknown` and one failing activation of
  // `noVolume`, hence the two counts of 4 below. The device behind `noVolume` is looked up in the
  // first round and comes from the cache in the other three.
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    try {
      operation(unknown);
      ADD_FAILURE() << "unknown id: no error";
    } catch (const device_not_available_error& error) {
      EXPECT_STREQ(error.what(), "Device not available");
    }
    try {
      operation(noVolume);
      ADD_FAILURE() << "no volume interface: no error";
    } catch (const operation_not_supported_error& error) {
      EXPECT_STREQ(error.what(), "Operation not supported");
    }
  }
  // Failures are not cached: each call asked again; the device itself was cached.
  EXPECT_EQ(Sim().GetDeviceCalls(unknown), 4);
  EXPECT_EQ(Sim().ActivateCalls(noVolume), 4);
  EXPECT_EQ(Sim().GetDeviceCalls(noVolume), 1);
}

TEST_F(MuteControlTest, DisabledEndpointWorksOnceUsableAgain) {
  const std::string id = AddEndpoint("disabled");
  Sim().SetState(id, DEVICE_STATE_DISABLED);
  // The failed attempt must leave nothing behind that blocks the id: the same call works once the
  // state is active again, without any device-change subscription to clear a cache.
  EXPECT_THROW(MuteEndpoint(id), operation_not_supported_error);
  Sim().SetState(id, DEVICE_STATE_ACTIVE);
  MuteEndpoint(id);
  EXPECT_TRUE(Sim().Muted(id));
}

TEST_F(MuteControlTest, DeadCachedInterfaceIsReplacedByAFreshActivation) {
  const std::string id = AddEndpoint("removed");
  // Fills the cache, so that the removal below leaves a dead interface in it.
  EXPECT_FALSE(ReadMuteState(id));
  Sim().RemoveEndpoint(id);
  // The cached interface is dead and the endpoint gone: every operation is a
  // device error, setting the flag included.
  EXPECT_THROW(ReadMuteState(id), device_error);
  EXPECT_THROW(MuteEndpoint(id), device_error);
  EXPECT_THROW(SubscribeToMuteChanges(id, [](bool) {}), device_error);

  // Back under the same id (no notification reached the layer): the dead
  // interface is dropped once, and one fresh activation serves from then on.
  Sim().AddEndpoint(Endpoint(id));
  Sim().SetMuted(id, true);
  // Taken after the failed calls above, which may have tried to activate as well. The expected
  // increase of one therefore covers just the read and the unmute that follow: the read activates,
  // the unmute reuses the result.
  const int activations = Sim().ActivateCalls(id);
  EXPECT_TRUE(ReadMuteState(id));
  UnmuteEndpoint(id);
  EXPECT_FALSE(Sim().Muted(id));
  EXPECT_EQ(Sim().ActivateCalls(id), activations + 1);
}

TEST_F(MuteControlTest, AnOpenedControlStaysDeadAfterItsEndpointReturnsAndAFreshOneWorks) {
  const std::string id = AddEndpoint("unplugged");
  auto control = EndpointVolumeControl::Open(id);
  EXPECT_EQ(control->Id(), id);
  CallbackRecorder<bool> oldRecorder;
  auto oldSubscription = control->SubscribeToMuteChanges(
      [&oldRecorder](bool isMuted) { oldRecorder.Record(isMuted); });
  control->SetMuted(true);
  EXPECT_TRUE(control->ReadMuteState());
  // The event has to arrive before the endpoint is unplugged, so that the old recorder holds
  // exactly one `true` to compare at the end.
  ASSERT_TRUE(oldRecorder.WaitForCount(1));

  Sim().SetState(id, DEVICE_STATE_UNPLUGGED);
  EXPECT_THROW(EndpointVolumeControl::Open(id), device_error);
  Sim().SetState(id, DEVICE_STATE_ACTIVE);
  // The endpoint is active again, but this control keeps its dead interface and does not activate
  // a new one. That differs from the functions taking an id, which recover by themselves; whoever
  // holds a control has to open another.
  EXPECT_THROW(control->ReadMuteState(), endpoint_invalidated_error);
  EXPECT_THROW(control->SetMuted(false), endpoint_invalidated_error);
  EXPECT_THROW(control->SubscribeToMuteChanges([](bool) {}), endpoint_invalidated_error);
  EXPECT_TRUE(Sim().Muted(id)) << "a dead control changed the flag";

  // Open tells the dead cached interface from a live one.
  auto fresh = EndpointVolumeControl::Open(id);
  CallbackRecorder<bool> freshRecorder;
  auto freshSubscription = fresh->SubscribeToMuteChanges(
      [&freshRecorder](bool isMuted) { freshRecorder.Record(isMuted); });
  EXPECT_TRUE(fresh->ReadMuteState());
  fresh->SetMuted(false);
  ASSERT_TRUE(freshRecorder.WaitForCount(1));
  // Gives the old subscription the chance to receive the unmute by mistake before both recorders
  // are compared.
  Sim().Flush();
  EXPECT_EQ(freshRecorder.Events(), (std::vector<bool>{false}));
  EXPECT_EQ(oldRecorder.Events(), (std::vector<bool>{true})) << "only the change before unplugging";
}

TEST_F(MuteControlTest, NotifiesOurOwnAndOtherProgramsChangesOnAnotherThread) {
  const std::string id = AddEndpoint("mic");
  CallbackRecorder<bool> recorder;
  auto subscription = Subscribe(id, recorder);

  MuteEndpoint(id);
  ASSERT_TRUE(recorder.WaitForCount(1));
  Sim().SetMuted(id, false);  // another program
  ASSERT_TRUE(recorder.WaitForCount(2));
  UnmuteEndpoint(id);  // already unmuted: no change, no notification
  Sim().SetMuted(id, true);
  ASSERT_TRUE(recorder.WaitForCount(3));
  Sim().Flush();

  // Four calls, three events: the mute gives true, the other program's change false, the repeated
  // unmute nothing, and the last change true.
  EXPECT_EQ(recorder.Events(), (std::vector<bool>{true, false, true}));
  for (const std::thread::id thread : recorder.Threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(MuteControlTest, LevelChangeReportsTheUnchangedFlag) {
  const std::string id = AddEndpoint("mic");
  Sim().SetMuted(id, true);
  // Delivers the mute made during setup, so the one event expected below stems from the volume
  // change.
  Sim().Flush();
  CallbackRecorder<bool> recorder;
  auto subscription = Subscribe(id, recorder);
  // A mute callback runs on level changes too and then repeats the current flag, so receiving a
  // value does not mean that it changed.
  Sim().SetVolume(id, 0.25f);
  ASSERT_TRUE(recorder.WaitForCount(1));
  EXPECT_EQ(recorder.Events(), std::vector<bool>{true});
}

TEST_F(MuteControlTest, VolumeNotificationsCarryTheFlagAndTheLevel) {
  const std::string id = AddEndpoint("mic");
  CallbackRecorder<VolumeState> recorder;
  auto subscription = SubscribeToVolumeChanges(
      id, [&recorder](const VolumeState& state) { recorder.Record(state); });
  Sim().SetVolume(id, 0.25f);  // another program
  ASSERT_TRUE(recorder.WaitForCount(1));
  MuteEndpoint(id);
  ASSERT_TRUE(recorder.WaitForCount(2));
  Sim().SetVolume(id, 0.75f);
  ASSERT_TRUE(recorder.WaitForCount(3));
  Sim().Flush();
  // Each event carries the full state, not just what changed: muting keeps the level 0.25, and the
  // later level change keeps the flag true. Both levels are exact in binary floating point, so
  // they can be compared without a tolerance.
  EXPECT_EQ(recorder.Events(),
            (std::vector<VolumeState>{{false, 0.25f}, {true, 0.25f}, {true, 0.75f}}));
}

TEST_F(MuteControlTest, TwoSubscriptionsAreIndependent) {
  const std::string id = AddEndpoint("mic");
  CallbackRecorder<bool> first;
  CallbackRecorder<bool> second;
  auto firstSubscription = Subscribe(id, first);
  auto secondSubscription = Subscribe(id, second);
  EXPECT_EQ(Sim().VolumeRegistrationCount(id), 2u);

  MuteEndpoint(id);
  // Both must have heard the mute before the first is destroyed; otherwise its expected single
  // event might not have been delivered in time.
  ASSERT_TRUE(first.WaitForCount(1));
  ASSERT_TRUE(second.WaitForCount(1));

  firstSubscription.reset();
  EXPECT_EQ(Sim().VolumeRegistrationCount(id), 1u);
  UnmuteEndpoint(id);
  ASSERT_TRUE(second.WaitForCount(2));
  Sim().Flush();
  EXPECT_EQ(first.Events(), std::vector<bool>{true});
  EXPECT_EQ(second.Events(), (std::vector<bool>{true, false}));
}

TEST_F(MuteControlTest, SubscriptionDestroyedBeforeAnyNotificationIsNeverCalled) {
  const std::string id = AddEndpoint("mic");
  CallbackRecorder<bool> recorder;
  // The callback's copy lives in the notification object; its destruction
  // shows that the object was freed once the platform let go of it.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  auto subscription =
      SubscribeToMuteChanges(id, [&recorder, token](bool isMuted) { recorder.Record(isMuted); });
  // Leaves the callback's copies as the last owners of the token, so that `watch` can tell when
  // they are gone.
  token.reset();
  subscription.reset();
  EXPECT_EQ(Sim().VolumeRegistrationCount(id), 0u);

  MuteEndpoint(id);
  // Needed for both checks below: a wrongly sent notification would have arrived by now, and the
  // notification thread no longer holds the object.
  Sim().Flush();
  EXPECT_TRUE(recorder.Events().empty());
  EXPECT_TRUE(watch.expired());
}

TEST_F(MuteControlTest, RefusedRegistrationThrowsAndLeavesNothingRegistered) {
  const std::string id = AddEndpoint("mic");
  Sim().SetVolumeRegistrationsRefused(true);
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  try {
    SubscribeToMuteChanges(id, [token](bool) {});
    ADD_FAILURE() << "no error";
  } catch (const operation_not_supported_error& error) {
    EXPECT_STREQ(error.what(), "Operation not supported");
  }
  token.reset();
  // The refused call must not leave its notification object behind: with the test's token reset, a
  // surviving callback copy would keep `watch` alive.
  EXPECT_TRUE(watch.expired()) << "the notification object was not freed";
  EXPECT_EQ(Sim().VolumeRegistrationCount(id), 0u);

  Sim().SetVolumeRegistrationsRefused(false);
  // A refused registration says nothing about the interface itself, so subscribing to the same id
  // must work as soon as registrations are accepted.
  EXPECT_NE(SubscribeToMuteChanges(id, [](bool) {}), nullptr)
      << "the interface stays cached and usable";
}

TEST_F(MuteControlTest, ThrowingCallbackDoesNotReachTheNotificationThread) {
  const std::string id = AddEndpoint("mic");
  CallbackRecorder<bool> recorder;
  auto subscription = SubscribeToMuteChanges(id, [&recorder](bool isMuted) {
    // Recorded before the throw, so both calls are counted although neither callback returns
    // normally.
    recorder.Record(isMuted);
    throw std::runtime_error("callback failure");
  });
  MuteEndpoint(id);
  UnmuteEndpoint(id);
  ASSERT_TRUE(recorder.WaitForCount(2)) << "the second notification still arrived";
}

}  // namespace
}  // namespace Velquist::Audio
