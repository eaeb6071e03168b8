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

// Plain endpoint ids for the two simulated microphones. MapSpecialDeviceId hands such an id back
// as it is, while a default id is resolved to whichever endpoint holds that role when it is
// called.
const std::string kMic = "{0.0.1.00000000}.{mic}";
const std::string kHeadset = "{0.0.1.00000000}.{headset}";

// Turns JSON settings into MuteActionSettings against a simulated audio system that SetUp rebuilds
// before each test: two active microphones, with kMic the console default, no communications
// default and no render endpoint. The expected device ids rest on that starting state, because a
// missing device takes its value from the system's current defaults. The simulator is one shared
// object reached through System(), so tests change it in place and later conversions in the same
// test see the change.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& system = simaudio::System();
    // Must come first: the simulator outlives the fixture object, so endpoints and defaults set by
    // an earlier test would otherwise still be there.
    system.Reset();
    system.AddEndpoint({kMic, eCapture, DEVICE_STATE_ACTIVE, "Microphone", {}, {}});
    system.AddEndpoint({kHeadset, eCapture, DEVICE_STATE_ACTIVE, "Headset", {}, {}});
    // The communications role is left without a default. Tests that expect DefaultInput for a
    // missing device, or "" for CommunicationsInput, depend on this.
    system.SetDefault(eCapture, eConsole, kMic);
  }

  // get() goes through the from_json conversion for the type, so an exception thrown there reaches
  // the test, which WrongTypesAreRefused relies on.
  static MuteActionSettings Convert(const json& settings) {
    return settings.get<MuteActionSettings>();
  }
};

// The same empty object is converted twice with a system change in between. All defaults are
// constants except the device, which depends on whether a communications microphone exists.
TEST_F(SettingsTest, MissingMembersTakeDefaultsThatFollowTheSystem) {
  const MuteActionSettings withoutCommunications = Convert(json::object());
  EXPECT_EQ(withoutCommunications.deviceID, SpecialDeviceIds::DefaultInput);
  EXPECT_TRUE(withoutCommunications.feedbackSounds);
  EXPECT_EQ(withoutCommunications.pressMode, PressMode::Toggle);
  EXPECT_EQ(withoutCommunications.feedbackVolume, 100);
  EXPECT_EQ(withoutCommunications.muteSound, "");
  EXPECT_EQ(withoutCommunications.unmuteSound, "");
  EXPECT_EQ(withoutCommunications.step, 5);

  // kMic is still the console default here, so the second result shows that a communications
  // default is preferred when both exist.
  simaudio::System().SetDefault(eCapture, eCommunications, kHeadset);
  const MuteActionSettings withCommunications = Convert(json::object());
  EXPECT_EQ(withCommunications.deviceID, SpecialDeviceIds::CommunicationsInput);
  // So the same host settings count as a change once the system changed.
  EXPECT_NE(withCommunications, withoutCommunications);
}

TEST_F(SettingsTest, PresentMembersAreTakenAsTheyAre) {
  // An empty "deviceID" is present, so it stays "" and is not replaced by the system default. The
  // unknown member "other" is ignored.
  const MuteActionSettings settings = Convert({{"deviceID", ""},
                                               {"feedbackSounds", false},
                                               {"ptt", true},
                                               {"feedbackVolume", 35},
                                               {"muteSound", "/sounds/off.wav"},
                                               {"unmuteSound", "C:\\sounds\\on.wav"},
                                               {"other", 1}});
  EXPECT_EQ(settings.deviceID, "");
  EXPECT_FALSE(settings.feedbackSounds);
  EXPECT_EQ(settings.pressMode, PressMode::HoldToTalk);
  EXPECT_EQ(settings.feedbackVolume, 35);
  EXPECT_EQ(settings.muteSound, "/sounds/off.wav");
  EXPECT_EQ(settings.unmuteSound, "C:\\sounds\\on.wav");
}

// "pressMode" wins when it names a mode; otherwise the older "ptt" decides.
TEST_F(SettingsTest, PressModeFallsBackToPushToTalkFlag) {
  // Mode names match exactly, including case: "PushToTalk" names no mode, so "ptt": true makes it
  // HoldToTalk. A number, null or "" is passed over in the same way and does not throw; with no
  // "ptt" either, the result is Toggle.
  const struct {
    json settings;
    PressMode expected;
  } cases[] = {
      {{{"pressMode", "toggle"}, {"ptt", true}}, PressMode::Toggle},
      {{{"pressMode", "holdToTalk"}}, PressMode::HoldToTalk},
      {{{"pressMode", "pushToTalk"}, {"ptt", false}}, PressMode::PushToTalk},
      {{{"pressMode", "pushToMute"}}, PressMode::PushToMute},
      {{{"ptt", true}}, PressMode::HoldToTalk},
      {{{"ptt", false}}, PressMode::Toggle},
      {{{"pressMode", "PushToTalk"}, {"ptt", true}}, PressMode::HoldToTalk},
      {{{"pressMode", ""}}, PressMode::Toggle},
      {{{"pressMode", 2}, {"ptt", true}}, PressMode::HoldToTalk},
      {{{"pressMode", nullptr}}, PressMode::Toggle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.settings).pressMode, c.expected) << c.settings.dump();
  }
}

TEST_F(SettingsTest, VolumeIsRoundedIntoItsRange) {
  // Fractions go to the nearest whole number (49.5 to 50, 12.4 to 12) and values outside 0 to 100
  // to the nearer end. 1e300 does not fit an int, so the limit has to be applied before the value
  // is converted to one.
  const std::pair<json, int> cases[] = {{0, 0},     {100, 100}, {-5, 0},     {250, 100},
                                        {49.5, 50}, {12.4, 12}, {1e300, 100}};
  for (const auto& [volume, expected] : cases) {
    EXPECT_EQ(Convert({{"feedbackVolume", volume}}).feedbackVolume, expected) << volume.dump();
  }
}

TEST_F(SettingsTest, TheSystemIsAskedForTheDefaultOnlyWhenTheDeviceIsMissing) {
  auto& system = simaudio::System();
  // The counter is compared with this reading and not with a fixed number, so enumerators created
  // before this point do not matter.
  const int before = system.EnumeratorCreations();
  const json named = {{"deviceID", SpecialDeviceIds::DefaultInput}};
  EXPECT_EQ(Convert(named).deviceID, SpecialDeviceIds::DefaultInput);
  EXPECT_EQ(system.EnumeratorCreations(), before);
  // Fixed means that the result follows from the JSON alone. Naming DefaultInput gives the id a
  // missing member would give here, but without asking the system, so a later change of defaults
  // cannot alter it.
  EXPECT_TRUE(ConversionIsFixed(named, MuteActionSettings{}));

  Convert(json::object());
  EXPECT_GT(system.EnumeratorCreations(), before);
  EXPECT_FALSE(ConversionIsFixed(json::object(), MuteActionSettings{}));
  EXPECT_FALSE(ConversionIsFixed(json::array(), MuteActionSettings{}));
}

TEST_F(SettingsTest, DialStepIsRoundedAndClampedToOneToTwentyFive) {
  // Rounding alone would turn 0.2 into 0, a step that moves nothing; the lower limit then lifts it
  // to 1. 2.4 becomes 2 and 2.6 becomes 3.
  const std::pair<json, int> cases[] = {{1, 1},   {25, 25},  {12, 12}, {0, 1},   {-3, 1},
                                        {26, 25}, {1e9, 25}, {2.4, 2}, {2.6, 3}, {0.2, 1}};
  for (const auto& [step, expected] : cases) {
    EXPECT_EQ(Convert({{"step", step}}).step, expected) << step.dump();
  }
}

TEST_F(SettingsTest, WrongTypesAreRefused) {
  // Nothing is coerced: 0 is no boolean, "5" and true are no numbers, and null counts as a wrong
  // type and not as a missing member. "pressMode" is not in the list because a wrong type there
  // falls back to "ptt".
  for (const json& bad :
       {json{{"feedbackSounds", 0}}, json{{"ptt", "true"}}, json{{"deviceID", nullptr}},
        json{{"feedbackVolume", "50"}}, json{{"muteSound", 3}}, json{{"unmuteSound", false}},
        json{{"step", "5"}}, json{{"step", true}}, json{{"step", nullptr}}, json::array(),
        json("x")}) {
    EXPECT_THROW(Convert(bad), json::type_error) << bad.dump();
  }
}

// A chosen set names the target and "deviceID" is not read at all, so not
// even its type can make the settings unusable.
TEST_F(SettingsTest, AChosenSetReplacesTheSingleDevice) {
  // A null "deviceID" without a set throws, so the second round passes only if the member is left
  // unread.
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
  // nlohmann builds an object from a list whose elements are all pairs led by a string, and an
  // array otherwise: json{kHeadset, 7} is an array with one bad entry, json{{"id", kHeadset}} an
  // object.
  for (const json& unusable :
       {json::array(), json{kHeadset, 7}, json(kHeadset), json(nullptr), json{{"id", kHeadset}}}) {
    const MuteActionSettings withDevice = Convert({{"deviceIDs", unusable}, {"deviceID", kMic}});
    EXPECT_TRUE(withDevice.deviceIDs.empty()) << unusable.dump();
    EXPECT_EQ(withDevice.deviceID, kMic) << unusable.dump();
    EXPECT_FALSE(withDevice.TargetsGroup()) << unusable.dump();
    EXPECT_EQ(withDevice.TargetIds(), std::vector<std::string>{kMic}) << unusable.dump();

    // With neither member usable, the default for a missing device applies, and SetUp leaves
    // DefaultInput as that default.
    EXPECT_EQ(Convert({{"deviceIDs", unusable}}).deviceID, SpecialDeviceIds::DefaultInput)
        << unusable.dump();
    // Once the set is passed over, "deviceID" is read again, so its wrong type throws as it would
    // without a set.
    EXPECT_THROW(Convert({{"deviceIDs", unusable}, {"deviceID", 7}}), json::type_error)
        << unusable.dump();
  }
}

TEST_F(SettingsTest, AllMicrophonesIsAGroupThatNoDefaultStandsFor) {
  const MuteActionSettings settings = Convert({{"deviceID", SpecialDeviceIds::AllInputs}});
  EXPECT_EQ(SpecialDeviceIds::AllInputs, "com.velquist.calmline.deviceIds.allInputs");
  EXPECT_TRUE(settings.TargetsGroup());
  EXPECT_EQ(settings.TargetIds(), std::vector<std::string>{SpecialDeviceIds::AllInputs});
  // No single endpoint stands for all microphones, so the id comes back unresolved and callers
  // have to deal with the group themselves.
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::AllInputs), SpecialDeviceIds::AllInputs);
  EXPECT_FALSE(Convert({{"deviceID", SpecialDeviceIds::DefaultInput}}).TargetsGroup());
}

TEST_F(SettingsTest, EqualityCoversEveryField) {
  const MuteActionSettings base{kMic, true, PressMode::Toggle, 100, "", "", {}};
  MuteActionSettings same = base;
  EXPECT_EQ(base, same);
  // Each row differs from base in one field, so a comparison that left that field out would fail
  // on its row.
  const MuteActionSettings others[] = {
      {kHeadset, true, PressMode::Toggle, 100, "", "", {}},
      {kMic, false, PressMode::Toggle, 100, "", "", {}},
      {kMic, true, PressMode::PushToMute, 100, "", "", {}},
      {kMic, true, PressMode::Toggle, 99, "", "", {}},
      {kMic, true, PressMode::Toggle, 100, "/m.wav", "", {}},
      {kMic, true, PressMode::Toggle, 100, "", "/u.wav", {}},
      {kMic, true, PressMode::Toggle, 100, "", "", {kMic}},
      {kMic, true, PressMode::Toggle, 100, "", "", {}, 6},
  };
  for (const auto& other : others) {
    EXPECT_NE(base, other);
  }
  // The order of the set counts: the same two ids swapped are unequal. The outer parentheses keep
  // the commas inside the braces from splitting the macro's arguments.
  EXPECT_NE((MuteActionSettings{"", true, PressMode::Toggle, 100, "", "", {kMic, kHeadset}}),
            (MuteActionSettings{"", true, PressMode::Toggle, 100, "", "", {kHeadset, kMic}}));
}

TEST_F(SettingsTest, SpecialIdsResolveToTheCurrentDefaults) {
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultInput), kMic);
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput), "");
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultOutput), "");  // no render endpoint
  EXPECT_EQ(MapSpecialDeviceId(kHeadset), kHeadset);
  // Differs from the real id only in its capital D, and is passed through like an unknown id: the
  // match is case-sensitive.
  EXPECT_EQ(MapSpecialDeviceId("com.velquist.calmline.deviceIds.DefaultInput"),
            "com.velquist.calmline.deviceIds.DefaultInput");
  // The default is looked up on each call, so the same special id now gives the other microphone.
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
  // A direction outside the enumeration gives an empty id.
  EXPECT_EQ(SpecialDeviceIdFor(static_cast<AudioDeviceDirection>(7), AudioDeviceRole::Default), "");
}

}  // namespace
