// Device-change subscriptions against the simulated system: arrivals,
// removals and state changes, and the caches emptied before each report.
#include "audio/DeviceChanges.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SimulatedAudioFixture.h"
#include "audio/MuteControl.h"

namespace Velquist::Audio {
namespace {

using Testing::CallbackRecorder;
using Testing::SimulatedAudioTest;

using Change = std::tuple<DeviceChangeKind, std::string, AudioDeviceStatus>;

class DeviceChangesTest : public SimulatedAudioTest {
 protected:
  static std::unique_ptr<DeviceChangeSubscription> Subscribe(CallbackRecorder<Change>& recorder) {
    return SubscribeToDeviceChanges([&recorder](const DeviceChange& change) {
      recorder.Record(Change{change.kind, change.id, change.state});
    });
  }
};

TEST_F(DeviceChangesTest, ReportsArrivalsStatesAndRemovalsInOrderOnAnotherThread) {
  CallbackRecorder<Change> recorder;
  auto subscription = Subscribe(recorder);
  ASSERT_NE(subscription, nullptr);
  const std::string id = AddEndpoint("usb");
  Sim().SetState(id, DEVICE_STATE_UNPLUGGED);
  Sim().SetState(id, DEVICE_STATE_ACTIVE);
  Sim().SetMuted(id, true);  // a volume change is no device change
  Sim().RemoveEndpoint(id);
  Sim().Flush();

  EXPECT_EQ(recorder.Events(),
            (std::vector<Change>{
                {DeviceChangeKind::Added, id, AudioDeviceStatus::Connected},
                {DeviceChangeKind::StateChanged, id, AudioDeviceStatus::DevicePresentNoConnection},
                {DeviceChangeKind::StateChanged, id, AudioDeviceStatus::Connected},
                {DeviceChangeKind::Removed, id, AudioDeviceStatus::DeviceNotPresent}}));
  for (const auto& thread : recorder.Threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(DeviceChangesTest, TheCachesForgetTheEndpointBeforeTheReport) {
  const std::string id = AddEndpoint("usb");
  Sim().Flush();  // its arrival is not what the callback below is for
  EXPECT_FALSE(ReadMuteState(id));
  // What the callback itself reads comes from a new lookup and activation.
  CallbackRecorder<bool> readInCallback;
  auto subscription = SubscribeToDeviceChanges([&](const DeviceChange& change) {
    if (change.state == AudioDeviceStatus::Connected) {
      readInCallback.Record(ReadMuteState(change.id));
    }
  });
  Sim().SetState(id, DEVICE_STATE_DISABLED);
  Sim().SetMuted(id, true);
  Sim().SetState(id, DEVICE_STATE_ACTIVE);
  ASSERT_TRUE(readInCallback.WaitForCount(1));
  EXPECT_EQ(readInCallback.Events(), (std::vector<bool>{true}));
  // Two lookups and activations: the first use, and the one after the change.
  EXPECT_EQ(Sim().GetDeviceCalls(id), 2);
  EXPECT_EQ(Sim().ActivateCalls(id), 2);
}

TEST_F(DeviceChangesTest, DestroyedSubscriptionHearsNothingAndRefusalThrows) {
  CallbackRecorder<Change> recorder;
  auto subscription = Subscribe(recorder);
  subscription.reset();
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 0u);
  AddEndpoint("late");
  Sim().Flush();
  EXPECT_TRUE(recorder.Events().empty());

  Sim().SetEndpointRegistrationsRefused(true);
  EXPECT_THROW(Subscribe(recorder), operation_not_supported_error);
  Sim().SetEndpointRegistrationsRefused(false);
  Sim().SetEnumeratorOffered(false);
  EXPECT_THROW(Subscribe(recorder), device_not_available_error);
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 0u);
}

}  // namespace
}  // namespace Velquist::Audio
