// Settings conversion and the special device ids, against the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sources/MuteActionSettings.h"
#include "Sources/SpecialDeviceIds.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace {

using json = nlohmann::json;
using Velquist::Audio::AudioDeviceDirection;
using Velquist::Audio::AudioDeviceRole;

const std::string kMic = "{0.0.1.00000000}.{mic}";
const std::string kHeadset = "{0.0.1.00000000}.{headset}";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& system = simaudio::System();
    system.Reset();
    system.AddEndpoint({kMic, eCapture, DEVICE_STATE_ACTIVE, "Microphone", {}, {}});
    system.AddEndpoint({kHeadset, eCapture, DEVICE_STATE_ACTIVE, "Headset", {}, {}});
    system.SetDefault(eCapture, eConsole, kMic);
  }

  static MuteActionSettings Convert(const json& settings) {
    return settings.get<MuteActionSettings>();
  }
};

TEST_F(SettingsTest, MissingMembersTakeDefaultsThatFollowTheSystem) {
  const MuteActionSettings withoutCommunications = Convert(json::object());
  EXPECT_EQ(withoutCommunications.deviceID, SpecialDeviceIds::DefaultInput);
  EXPECT_TRUE(withoutCommunications.feedbackSounds);
  EXPECT_FALSE(withoutCommunications.ptt);

  simaudio::System().SetDefault(eCapture, eCommunications, kHeadset);
  const MuteActionSettings withCommunications = Convert(json::object());
  EXPECT_EQ(withCommunications.deviceID, SpecialDeviceIds::CommunicationsInput);
  // So the same host settings count as a change once the system changed.
  EXPECT_NE(withCommunications, withoutCommunications);
}

TEST_F(SettingsTest, PresentMembersAreTakenAsTheyAre) {
  const MuteActionSettings settings =
      Convert({{"deviceID", ""}, {"feedbackSounds", false}, {"ptt", true}, {"other", 1}});
  EXPECT_EQ(settings.deviceID, "");
  EXPECT_FALSE(settings.feedbackSounds);
  EXPECT_TRUE(settings.ptt);
}

TEST_F(SettingsTest, WrongTypesAreRefused) {
  for (const json& bad : {json{{"feedbackSounds", 0}}, json{{"ptt", "true"}},
                          json{{"deviceID", nullptr}}, json::array(), json("x")}) {
    EXPECT_THROW(Convert(bad), json::type_error) << bad.dump();
  }
}

// A chosen set names the target and "deviceID" is not read at all, so not
// even its type can make the settings unusable.
TEST_F(SettingsTest, AChosenSetReplacesTheSingleDevice) {
  for (const json& deviceID : {json(kMic), json(nullptr)}) {
    const MuteActionSettings settings = Convert(
        {{"deviceIDs", {kHeadset, SpecialDeviceIds::DefaultInput}}, {"deviceID", deviceID}});
    EXPECT_EQ(settings.deviceIDs,
              (std::vector<std::string>{kHeadset, SpecialDeviceIds::DefaultInput}));
    EXPECT_EQ(settings.deviceID, "");
    EXPECT_TRUE(settings.TargetsGroup());
    EXPECT_EQ(settings.TargetIds(), settings.deviceIDs);
  }
}

// Settings this version cannot read as a set leave the key on "deviceID",
// as before the set existed.
TEST_F(SettingsTest, AnUnusableSetCountsAsMissing) {
  for (const json& unusable :
       {json::array(), json{kHeadset, 7}, json(kHeadset), json(nullptr), json{{"id", kHeadset}}}) {
    const MuteActionSettings withDevice = Convert({{"deviceIDs", unusable}, {"deviceID", kMic}});
    EXPECT_TRUE(withDevice.deviceIDs.empty()) << unusable.dump();
    EXPECT_EQ(withDevice.deviceID, kMic) << unusable.dump();
    EXPECT_FALSE(withDevice.TargetsGroup()) << unusable.dump();
    EXPECT_EQ(withDevice.TargetIds(), std::vector<std::string>{kMic}) << unusable.dump();

    EXPECT_EQ(Convert({{"deviceIDs", unusable}}).deviceID, SpecialDeviceIds::DefaultInput)
        << unusable.dump();
    EXPECT_THROW(Convert({{"deviceIDs", unusable}, {"deviceID", 7}}), json::type_error)
        << unusable.dump();
  }
}

TEST_F(SettingsTest, AllMicrophonesIsAGroupThatNoDefaultStandsFor) {
  const MuteActionSettings settings = Convert({{"deviceID", SpecialDeviceIds::AllInputs}});
  EXPECT_EQ(SpecialDeviceIds::AllInputs, "com.velquist.calmline.deviceIds.allInputs");
  EXPECT_TRUE(settings.TargetsGroup());
  EXPECT_EQ(settings.TargetIds(), std::vector<std::string>{SpecialDeviceIds::AllInputs});
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::AllInputs), SpecialDeviceIds::AllInputs);
  EXPECT_FALSE(Convert({{"deviceID", SpecialDeviceIds::DefaultInput}}).TargetsGroup());
}

TEST_F(SettingsTest, EqualityCoversEveryField) {
  MuteActionSettings a{kMic, true, false, {}};
  EXPECT_EQ(a, (MuteActionSettings{kMic, true, false, {}}));
  EXPECT_NE(a, (MuteActionSettings{kHeadset, true, false, {}}));
  EXPECT_NE(a, (MuteActionSettings{kMic, false, false, {}}));
  EXPECT_NE(a, (MuteActionSettings{kMic, true, true, {}}));
  EXPECT_NE(a, (MuteActionSettings{kMic, true, false, {kMic}}));
  EXPECT_NE((MuteActionSettings{"", true, false, {kMic, kHeadset}}),
            (MuteActionSettings{"", true, false, {kHeadset, kMic}}));
}

TEST_F(SettingsTest, SpecialIdsResolveToTheCurrentDefaults) {
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultInput), kMic);
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput), "");
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultOutput), "");  // no render endpoint
  EXPECT_EQ(MapSpecialDeviceId(kHeadset), kHeadset);
  EXPECT_EQ(MapSpecialDeviceId("com.velquist.calmline.deviceIds.DefaultInput"),
            "com.velquist.calmline.deviceIds.DefaultInput");
  simaudio::System().SetDefault(eCapture, eConsole, kHeadset);
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultInput), kHeadset);
}

TEST(SpecialDeviceIdForTest, NamesEachDirectionAndRole) {
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Input, AudioDeviceRole::Default),
            "com.velquist.calmline.deviceIds.defaultInput");
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Input, AudioDeviceRole::Communications),
            "com.velquist.calmline.deviceIds.communicationsInput");
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Output, AudioDeviceRole::Default),
            "com.velquist.calmline.deviceIds.defaultOutput");
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Output, AudioDeviceRole::Communications),
            "com.velquist.calmline.deviceIds.communicationsOutput");
  EXPECT_EQ(SpecialDeviceIdFor(static_cast<AudioDeviceDirection>(7), AudioDeviceRole::Default), "");
}

}  // namespace
