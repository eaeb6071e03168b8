/*
 * Pins the JSON form of device states, records and maps, and the messages and base classes of the
 * device errors. Values are converted by constructing nlohmann::json from them, then compared as
 * values or as dumped text. The records come from one helper with fixed names, so cases differ
 * only in id, direction and state.
 */
#include "audio/AudioDeviceTypes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Velquist::Audio {
namespace {

AudioDeviceRecord Record(const std::string& id, AudioDeviceDirection direction,
                         AudioDeviceStatus state) {
  AudioDeviceRecord record;
  record.id = id;
  record.interfaceName = "USB Audio";
  record.endpointName = "Microphone";
  record.displayName = "Microphone (USB Audio)";
  record.direction = direction;
  record.state = state;
  return record;
}

TEST(AudioDeviceStatusJson, EveryStateHasItsName) {
  EXPECT_EQ(nlohmann::json(AudioDeviceStatus::Connected), "connected");
  EXPECT_EQ(nlohmann::json(AudioDeviceStatus::DeviceNotPresent), "device_not_present");
  EXPECT_EQ(nlohmann::json(AudioDeviceStatus::DeviceDisabled), "device_disabled");
  EXPECT_EQ(nlohmann::json(AudioDeviceStatus::DevicePresentNoConnection),
            "device_present_no_connection");
}

// Comparing the whole dump also catches an extra member. The order is that of the names because
// nlohmann::json keeps object keys sorted.
TEST(AudioDeviceRecordJson, HasExactlyTheFiveMembersInNameOrder) {
  const nlohmann::json json =
      Record("{x}", AudioDeviceDirection::Input, AudioDeviceStatus::DeviceDisabled);
  EXPECT_EQ(
      json.dump(),
      R"json({"displayName":"Microphone (USB Audio)","endpointName":"Microphone","id":"{x}",)json"
      R"json("interfaceName":"USB Audio","state":"device_disabled"})json");
}

TEST(AudioDeviceRecordJson, DirectionDoesNotShow) {
  const auto input = Record("{x}", AudioDeviceDirection::Input, AudioDeviceStatus::Connected);
  const auto output = Record("{x}", AudioDeviceDirection::Output, AudioDeviceStatus::Connected);
  EXPECT_EQ(nlohmann::json(input), nlohmann::json(output));
}

// The ids go in as {b}, {a}, {a}2 and come out as {a}, {a}2, {b}, since a string sorts before a
// longer one it begins. Each key must also equal the id inside its record.
TEST(AudioDeviceMapJson, IsAnObjectKeyedByIdInMapOrder) {
  AudioDeviceMap devices;
  for (const char* id : {"{b}", "{a}", "{a}2"}) {
    devices[id] = Record(id, AudioDeviceDirection::Output, AudioDeviceStatus::Connected);
  }
  const nlohmann::json json = devices;
  ASSERT_TRUE(json.is_object());
  ASSERT_EQ(json.size(), 3u);
  std::string order;
  for (const auto& [id, device] : json.items()) {
    EXPECT_EQ(device.at("id"), id);
    order += id + " ";
  }
  EXPECT_EQ(order, "{a} {a}2 {b} ");
}

// The shared base lets a caller catch device_error for both; breaking the hierarchy stops the
// build instead of failing at run time.
TEST(AudioDeviceErrors, CarryTheirMessagesAndShareTheBase) {
  const device_not_available_error notAvailable;
  const operation_not_supported_error notSupported;
  EXPECT_STREQ(notAvailable.what(), "Device not available");
  EXPECT_STREQ(notSupported.what(), "Operation not supported");
  static_assert(std::is_base_of_v<device_error, device_not_available_error>);
  static_assert(std::is_base_of_v<device_error, operation_not_supported_error>);
  static_assert(std::is_base_of_v<std::runtime_error, device_error>);
}

}  // namespace
}  // namespace Velquist::Audio
