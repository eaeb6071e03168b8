// Enumeration, status and the device cache, against the simulated system.
#include "audio/AudioDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedAudioFixture.h"
#include "audio/internal/DeviceLookup.h"

namespace Velquist::Audio {
namespace {

using Testing::SimulatedAudioTest;

// Lists the ids in the map's own order, so comparing the result with a vector checks both which
// devices are there and how they are sorted. On the way it checks that each record carries the id
// it is filed under; a mismatch is reported without ending the walk.
std::vector<std::string> Keys(const AudioDeviceMap& devices) {
  std::vector<std::string> keys;
  for (const auto& [id, device] : devices) {
    EXPECT_EQ(device.id, id);
    keys.push_back(id);
  }
  return keys;
}

class ListAudioDevicesTest : public SimulatedAudioTest {};

TEST_F(ListAudioDevicesTest, OrdersByIdBytesNotByEnumeration) {
  // Enumerated as c, "\xC3" (a byte above 0x7F), a2, a; listed by unsigned bytes.
  const std::string c = AddEndpoint("c");
  // 0xC3 is 195 as an unsigned byte and sorts after 'c' (99). Compared as a signed char it would
  // be -61 and come first, which the expected order below would catch.
  const std::string high = AddEndpoint("\xC3\xA4");
  const std::string a2 = AddEndpoint("a2");
  const std::string a = AddEndpoint("a");
  EXPECT_EQ(Keys(ListAudioDevices(AudioDeviceDirection::Input)),
            (std::vector<std::string>{a, a2, c, high}));
}

TEST_F(ListAudioDevicesTest, ListsOnlyTheGivenDirectionWithNamesAndDirection) {
  const std::string mic = AddEndpoint("mic", eCapture);
  const std::string speaker = AddEndpoint("speaker", eRender);

  const AudioDeviceMap inputs = ListAudioDevices(AudioDeviceDirection::Input);
  // ASSERT ends the test here if the id is missing, since at() below would throw
  // std::out_of_range.
  ASSERT_EQ(Keys(inputs), std::vector<std::string>{mic});
  const AudioDeviceRecord& record = inputs.at(mic);
  EXPECT_EQ(record.displayName, "Microphone (" + mic + ")");
  EXPECT_EQ(record.interfaceName, "Adapter of " + mic);
  EXPECT_EQ(record.endpointName, "Microphone");
  EXPECT_EQ(record.direction, AudioDeviceDirection::Input);
  EXPECT_EQ(record.state, AudioDeviceStatus::Connected);

  const AudioDeviceMap outputs = ListAudioDevices(AudioDeviceDirection::Output);
  ASSERT_EQ(Keys(outputs), std::vector<std::string>{speaker});
  EXPECT_EQ(outputs.at(speaker).direction, AudioDeviceDirection::Output);
}

TEST_F(ListAudioDevicesTest, ListsEveryStateWithItsStatus) {
  struct Case {
    DWORD state;
    AudioDeviceStatus status;
  };
  const std::vector<Case> cases = {
      {DEVICE_STATE_ACTIVE, AudioDeviceStatus::Connected},
      {DEVICE_STATE_DISABLED, AudioDeviceStatus::DeviceDisabled},
      {DEVICE_STATE_NOTPRESENT, AudioDeviceStatus::DeviceNotPresent},
      {DEVICE_STATE_UNPLUGGED, AudioDeviceStatus::DevicePresentNoConnection}};
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    // The state's number serves as the name: DEVICE_STATE_ACTIVE is 1, DEVICE_STATE_UNPLUGGED is
    // 8. The ids are stored in the order of `cases`, so index i pairs the two in the last loop.
    ids.push_back(AddEndpoint(std::to_string(c.state)));
    Sim().SetState(ids.back(), c.state);
  }
  const AudioDeviceMap devices = ListAudioDevices(AudioDeviceDirection::Input);
  ASSERT_EQ(devices.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(devices.at(ids[i]).state, cases[i].status) << "state " << cases[i].state;
  }
}

TEST_F(ListAudioDevicesTest, LeavesOutEndpointsWithoutFriendlyNameOrPropertyStore) {
  const std::string kept = AddEndpoint("kept");
  const std::string unnamed = AddEndpoint("unnamed");
  const std::string storeless = AddEndpoint("storeless");
  // One endpoint has no friendly name, the other cannot give its properties at all. Neither may
  // end the listing, so `kept` must still come through.
  Sim().SetFriendlyName(unnamed, std::nullopt);
  Sim().SetPropertyStoreOffered(storeless, false);
  EXPECT_EQ(Keys(ListAudioDevices(AudioDeviceDirection::Input)), std::vector<std::string>{kept});
}

// Unlike a missing friendly name, these gaps do not drop the device. Each endpoint lacks one of
// the two names and is checked for the other as well, so a gap must not spread to the neighbouring
// field.
TEST_F(ListAudioDevicesTest, MissingInterfaceNameOrDescriptionIsEmpty) {
  const std::string noInterface = AddEndpoint("no-interface");
  const std::string noDescription = AddEndpoint("no-description");
  Sim().SetInterfaceName(noInterface, std::nullopt);
  Sim().SetDescription(noDescription, std::nullopt);

  const AudioDeviceMap devices = ListAudioDevices(AudioDeviceDirection::Input);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices.at(noInterface).interfaceName, "");
  EXPECT_EQ(devices.at(noInterface).endpointName, "Microphone");
  EXPECT_EQ(devices.at(noDescription).endpointName, "");
  EXPECT_EQ(devices.at(noDescription).interfaceName, "Adapter of " + noDescription);
}

TEST_F(ListAudioDevicesTest, NoEnumeratorGivesAnEmptyMap) {
  // Added so that an empty map points to the missing enumerator and not to a system without
  // devices. Listing reports no error here, whereas LookupDevice throws in the same situation.
  AddEndpoint("mic");
  Sim().SetEnumeratorOffered(false);
  EXPECT_TRUE(ListAudioDevices(AudioDeviceDirection::Input).empty());
}

// LookupDevice and QueryDeviceStatus share one cache of devices keyed by id. The tests tell a hit
// from a miss by counting GetDevice calls, so an id must not have been looked up before its test
// starts.
class DeviceLookupTest : public SimulatedAudioTest {};

TEST_F(DeviceLookupTest, AsksThePlatformOncePerIdAndEnumeratorsAreNotKept) {
  const std::string id = AddEndpoint("mic");
  // Both ComPtrs stay alive until the comparison, so equal addresses mean one shared object and
  // not a reused allocation.
  const Internal::ComPtr<IMMDevice> first = LookupDevice(id);
  const Internal::ComPtr<IMMDevice> second = LookupDevice(id);
  EXPECT_EQ(QueryDeviceStatus(id), AudioDeviceStatus::Connected);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(Sim().GetDeviceCalls(id), 1);
  EXPECT_EQ(Sim().EnumeratorCreations(), 1);  // cache hits create none
}

// The cache keeps the device, not its state: three queries give three answers from a single
// GetDevice call.
TEST_F(DeviceLookupTest, StatusFollowsTheCachedEndpointsState) {
  const std::string id = AddEndpoint("mic");
  EXPECT_EQ(QueryDeviceStatus(id), AudioDeviceStatus::Connected);
  Sim().SetState(id, DEVICE_STATE_DISABLED);
  EXPECT_EQ(QueryDeviceStatus(id), AudioDeviceStatus::DeviceDisabled);
  Sim().SetState(id, DEVICE_STATE_NOTPRESENT);
  EXPECT_EQ(QueryDeviceStatus(id), AudioDeviceStatus::DeviceNotPresent);
  EXPECT_EQ(Sim().GetDeviceCalls(id), 1);
}

TEST_F(DeviceLookupTest, UnknownOrEmptyIdIsNotAvailableAndNotCached) {
  for (const std::string& id : {FreshId("unknown"), std::string()}) {
    SCOPED_TRACE(id);
    try {
      QueryDeviceStatus(id);
      ADD_FAILURE() << "no error";
    } catch (const device_not_available_error& error) {
      EXPECT_STREQ(error.what(), "Device not available");
    }
    EXPECT_THROW(LookupDevice(id), device_not_available_error);
    // One call comes from QueryDeviceStatus, the other from LookupDevice.
    EXPECT_EQ(Sim().GetDeviceCalls(id), 2) << "a failed id is asked again";
  }
}

TEST_F(DeviceLookupTest, AnIdFailedBeforeIsFoundOnceItExists) {
  const std::string id = FreshId("late");
  EXPECT_THROW(LookupDevice(id), device_not_available_error);
  Sim().AddEndpoint(Endpoint(id));
  EXPECT_TRUE(LookupDevice(id));
  EXPECT_TRUE(LookupDevice(id));
  // The failed lookup is call 1 and the first successful one call 2; the last lookup is a cache
  // hit and adds none.
  EXPECT_EQ(Sim().GetDeviceCalls(id), 2);
}

TEST_F(DeviceLookupTest, InactiveEndpointsAreFoundAndCached) {
  const std::string id = AddEndpoint("unplugged");
  Sim().SetState(id, DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(QueryDeviceStatus(id), AudioDeviceStatus::DevicePresentNoConnection);
  EXPECT_TRUE(LookupDevice(id));
  EXPECT_EQ(Sim().GetDeviceCalls(id), 1);
}

TEST_F(DeviceLookupTest, RemovedEndpointIsStillServedFromTheCache) {
  const std::string id = AddEndpoint("removed");
  // The temporary ComPtr lets go at the end of this line, so the raw pointer serves just for
  // comparing addresses.
  const IMMDevice* cached = LookupDevice(id).Get();
  Sim().RemoveEndpoint(id);
  EXPECT_EQ(LookupDevice(id).Get(), cached);
  EXPECT_NO_THROW(QueryDeviceStatus(id));
  EXPECT_EQ(Sim().GetDeviceCalls(id), 1);
}

TEST_F(DeviceLookupTest, NoEnumeratorIsNotAvailableAndCachesNothing) {
  const std::string id = AddEndpoint("mic");
  Sim().SetEnumeratorOffered(false);
  EXPECT_THROW(LookupDevice(id), device_not_available_error);
  Sim().SetEnumeratorOffered(true);
  EXPECT_TRUE(LookupDevice(id));
}

}  // namespace
}  // namespace Velquist::Audio
