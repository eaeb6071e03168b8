// Settings conversion and the special device ids, against the simulator.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Sources/settings/MuteActionSettings.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "support/TwoMicrophones.h"

namespace {

using json = nlohmann::json;
using Velquist::Audio::AudioDeviceDirection;
using Velquist::Audio::AudioDeviceRole;

using TwoMicrophones::kHeadset;
using TwoMicrophones::kMic;

// Converts JSON settings to MuteActionSettings against a simulated system with two microphones, of
// which kMic is made the console default before each test. Convert yields the settings alone,
// while ConvertNoting also returns the problems that ConvertSettings noted. Wrongly typed input
// does not throw here: an option takes its default, a target member leaves the key without a
// target, and a note says so. A missing device follows the system's current defaults, so the
// simulator state a test sets must be in place before it converts.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator is shared between tests, so its state is put back before the default is
    // chosen; in the other order the reset could undo that choice.
    TwoMicrophones::Reset();
    SimAudio::System().SetDefault(eCapture, eConsole, kMic);
  }

  // The library's get() returns one value and has no place for the notes, so tests that check them
  // use ConvertNoting.
  static MuteActionSettings Convert(const json& settings) {
    return settings.get<MuteActionSettings>();
  }
  // The settings and the problems noted on the way.
  static std::pair<MuteActionSettings, std::vector<std::string>> ConvertNoting(
      const json& settings) {
    // Settings and list both start out fresh, so each note in the result comes from this one
    // conversion.
    std::pair<MuteActionSettings, std::vector<std::string>> result;
    ConvertSettings(settings, result.first, result.second);
    return result;
  }
};

// Settings with no target: neither member names an endpoint.
bool HasNoTarget(const MuteActionSettings& settings) {
  // TargetIds() of settings without a target is a list holding one empty string, not an empty
  // list. Code that looks for a missing target cannot rely on the list being empty.
  return settings.deviceID.empty() && settings.deviceIDs.empty() && !settings.TargetsGroup() &&
         settings.TargetIds() == std::vector<std::string>{""};
}

// Built from a count and a character, because a std::string made from the literal "\0" ends at the
// NUL and would be empty.
const std::string kNul(1, '\0');

TEST_F(SettingsTest, MissingMembersTakeDefaultsThatFollowTheSystem) {
  // With no communications default set, the missing device becomes DefaultInput; the other members
  // have constant defaults.
  const MuteActionSettings withoutCommunications = Convert(json::object());
  EXPECT_EQ(withoutCommunications.deviceID, SpecialDeviceIds::DefaultInput);
  EXPECT_TRUE(withoutCommunications.feedbackSounds);
  EXPECT_EQ(withoutCommunications.pressMode, PressMode::Toggle);
  EXPECT_EQ(withoutCommunications.feedbackVolume, 100);
  EXPECT_EQ(withoutCommunications.muteSound, "");
  EXPECT_EQ(withoutCommunications.unmuteSound, "");
  EXPECT_EQ(withoutCommunications.step, 5);
  EXPECT_FALSE(withoutCommunications.hardMute);
  EXPECT_FALSE(withoutCommunications.muteOnStart);

  // The console default stays kMic, so what follows shows the communications microphone being
  // preferred over it.
  SimAudio::System().SetDefault(eCapture, eCommunications, kHeadset);
  const MuteActionSettings withCommunications = Convert(json::object());
  EXPECT_EQ(withCommunications.deviceID, SpecialDeviceIds::CommunicationsInput);
  // So the same host settings count as a change once the system changed.
  EXPECT_NE(withCommunications, withoutCommunications);

  // A system whose defaults serve every role (PulseAudio) has no
  // communications microphone of its own, whatever that role answers.
  SimAudio::System().SetCommunicationsRoleOffered(false);
  // The communications default set above is still in place. Withdrawing the role is enough to
  // bring DefaultInput back, so the conversion must ask whether the role is offered and not just
  // whether it has an endpoint.
  EXPECT_EQ(Convert(json::object()).deviceID, SpecialDeviceIds::DefaultInput);
}

TEST_F(SettingsTest, PresentMembersAreTakenAsTheyAre) {
  // No member is left to its default: even the empty "deviceID" is taken as given and not replaced
  // by the system's microphone. The unknown "other" does no harm.
  const MuteActionSettings settings = Convert({{"deviceID", ""},
                                               {"feedbackSounds", false},
                                               {"ptt", true},
                                               {"feedbackVolume", 35},
                                               {"muteSound", "/sounds/off.wav"},
                                               {"unmuteSound", "C:\\sounds\\on.wav"},
                                               {"hardMute", true},
                                               {"muteOnStart", true},
                                               {"other", 1}});
  EXPECT_EQ(settings.deviceID, "");
  EXPECT_FALSE(settings.feedbackSounds);
  EXPECT_EQ(settings.pressMode, PressMode::HoldToTalk);
  EXPECT_EQ(settings.feedbackVolume, 35);
  EXPECT_EQ(settings.muteSound, "/sounds/off.wav");
  EXPECT_EQ(settings.unmuteSound, "C:\\sounds\\on.wav");
  EXPECT_TRUE(settings.hardMute);
  EXPECT_TRUE(settings.muteOnStart);
}

// "pressMode" wins when it names a mode; otherwise the older "ptt" decides.
TEST_F(SettingsTest, PressModeFallsBackToPushToTalkFlag) {
  // A "pressMode" that names a mode wins even against a contradicting "ptt", as the first row
  // shows. The name must match in case, so "PushToTalk" with "ptt": true ends as HoldToTalk, and
  // "" without "ptt" as Toggle.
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
  // Out-of-range numbers are limited, not treated as wrong types: -5 gives 0 and 250 gives 100.
  // 1e300 is beyond an int, so limiting has to happen while the value is still floating-point.
  // 49.5 rounds up to 50.
  const std::pair<json, int> cases[] = {{0, 0},     {100, 100}, {-5, 0},     {250, 100},
                                        {49.5, 50}, {12.4, 12}, {1e300, 100}};
  for (const auto& [volume, expected] : cases) {
    EXPECT_EQ(Convert({{"feedbackVolume", volume}}).feedbackVolume, expected) << volume.dump();
  }
}

TEST_F(SettingsTest, TheSystemIsAskedForTheDefaultOnlyWhenTheDeviceIsMissing) {
  auto& system = SimAudio::System();
  // Taken after SetUp, so that enumerators created earlier do not count; the checks below look at
  // the change from here.
  const int before = system.EnumeratorCreations();
  const json named = {{"deviceID", SpecialDeviceIds::DefaultInput}};
  EXPECT_EQ(Convert(named).deviceID, SpecialDeviceIds::DefaultInput);
  EXPECT_EQ(system.EnumeratorCreations(), before);
  // The device is named, so the result depends on the JSON alone and converting again after a
  // system change would give the same.
  EXPECT_TRUE(ConversionIsFixed(named, MuteActionSettings{}));

  Convert(json::object());
  EXPECT_GT(system.EnumeratorCreations(), before);
  EXPECT_FALSE(ConversionIsFixed(json::object(), MuteActionSettings{}));
  // An empty set counts as missing, and so does the absent "deviceID". The device therefore comes
  // from the system, and the result can change with it.
  EXPECT_FALSE(ConversionIsFixed({{"deviceIDs", json::array()}}, MuteActionSettings{}));
}

TEST_F(SettingsTest, DialStepIsRoundedAndClampedToOneToTwentyFive) {
  // The value is rounded and kept within 1 to 25: 0.2 rounds to 0 and is lifted to 1, 2.6 becomes
  // 3, and 1e9 stops at 25.
  const std::pair<json, int> cases[] = {{1, 1},   {25, 25},  {12, 12}, {0, 1},   {-3, 1},
                                        {26, 25}, {1e9, 25}, {2.4, 2}, {2.6, 3}, {0.2, 1}};
  for (const auto& [step, expected] : cases) {
    EXPECT_EQ(Convert({{"step", step}}).step, expected) << step.dump();
  }
}

// Each member is read on its own: a wrongly typed one takes its default and
// is noted once, by name and JSON type, while the others are taken as they are.
TEST_F(SettingsTest, AWronglyTypedMemberTakesItsDefaultAndIsNotedOnce) {
  // Naming just the device leaves every other member at its default, which gives the values to
  // expect for a spoiled member.
  const MuteActionSettings defaults = Convert({{"deviceID", kMic}});
  // Each note names the member, the JSON type found, the type expected and what happens instead.
  // Nothing is coerced: 1 is no boolean and "5" no number. A string with an embedded NUL is
  // refused like a wrong type, so "ok.wav", NUL, ".txt" is not cut down to "ok.wav".
  const struct {
    const char* member;
    json value;
    std::string noted;
  } cases[] = {
      {"feedbackSounds", 0,
       R"("feedbackSounds" is a number (expected a boolean); it counts as true)"},
      {"feedbackSounds", "no",
       R"("feedbackSounds" is a string (expected a boolean); it counts as true)"},
      {"ptt", "yes", R"("ptt" is a string (expected a boolean); it counts as false)"},
      {"ptt", 1, R"("ptt" is a number (expected a boolean); it counts as false)"},
      {"pressMode", 2, R"("pressMode" is a number (expected a string); "ptt" decides)"},
      {"pressMode", nullptr, R"("pressMode" is null (expected a string); "ptt" decides)"},
      {"pressMode", "pushToTalk" + kNul,
       R"("pressMode" is a string with an embedded NUL (expected a string); "ptt" decides)"},
      {"feedbackVolume", "50",
       R"("feedbackVolume" is a string (expected a number); it counts as 100)"},
      {"feedbackVolume", "NaN",
       R"("feedbackVolume" is a string (expected a number); it counts as 100)"},
      {"feedbackVolume", nullptr,
       R"("feedbackVolume" is null (expected a number); it counts as 100)"},
      {"feedbackVolume", json::array({50}),
       R"("feedbackVolume" is an array (expected a number); it counts as 100)"},
      {"feedbackVolume", json::object(),
       R"("feedbackVolume" is an object (expected a number); it counts as 100)"},
      {"feedbackVolume", true,
       R"("feedbackVolume" is a boolean (expected a number); it counts as 100)"},
      {"muteSound", 7, R"("muteSound" is a number (expected a string); the bundled sound plays)"},
      {"muteSound", "ok.wav" + kNul + ".txt",
       R"("muteSound" is a string with an embedded NUL (expected a string); the bundled sound plays)"},
      {"unmuteSound", false,
       R"("unmuteSound" is a boolean (expected a string); the bundled sound plays)"},
      {"step", "abc", R"("step" is a string (expected a number); it counts as 5)"},
      {"step", "5", R"("step" is a string (expected a number); it counts as 5)"},
      {"step", nullptr, R"("step" is null (expected a number); it counts as 5)"},
      {"step", true, R"("step" is a boolean (expected a number); it counts as 5)"},
      {"hardMute", "true", R"("hardMute" is a string (expected a boolean); it counts as false)"},
      {"hardMute", 1, R"("hardMute" is a number (expected a boolean); it counts as false)"},
      {"muteOnStart", nullptr, R"("muteOnStart" is null (expected a boolean); it counts as false)"},
      {"muteOnStart", json::array({true}),
       R"("muteOnStart" is an array (expected a boolean); it counts as false)"},
  };
  for (const auto& c : cases) {
    // Beside the bad member, every other member holds a value of its own.
    json settings = {{"deviceID", kMic},          {"feedbackSounds", false},
                     {"pressMode", "pushToMute"}, {"ptt", true},
                     {"feedbackVolume", 35},      {"muteSound", "/m.wav"},
                     {"unmuteSound", "/u.wav"},   {"step", 9},
                     {"hardMute", true},          {"muteOnStart", true}};
    if (std::string(c.member) == "ptt") {
      settings.erase("pressMode");  // "ptt" is read only without a press mode
    }
    // Converted before the member is spoiled, as the reference for all fields that must not
    // change.
    const MuteActionSettings good = Convert(settings);
    settings[c.member] = c.value;
    const auto [converted, problems] = ConvertNoting(settings);
    // Comparing the whole list shows both that the bad member is noted just once and that its
    // well-typed neighbours add no notes.
    EXPECT_EQ(problems, std::vector<std::string>{c.noted}) << settings.dump();

    // Starts from the good result and puts back just the field of the spoiled member, so the
    // comparison at the end also catches a neighbour that was lost.
    MuteActionSettings expected = good;
    const std::string member = c.member;
    if (member == "feedbackSounds") {
      expected.feedbackSounds = defaults.feedbackSounds;
    }
    if (member == "ptt") {
      // "pressMode" was erased for this row, so the good result was HoldToTalk from "ptt": true.
      // The bad flag counts as false, which gives Toggle.
      expected.pressMode = PressMode::Toggle;
    }
    // The good result was PushToMute. With that name overwritten, the "ptt": true beside it
    // decides, not the Toggle default.
    if (member == "pressMode") {
      expected.pressMode = PressMode::HoldToTalk;  // "ptt": true
    }
    if (member == "feedbackVolume") {
      // From 35 back to 100. The neighbours hold values other than their defaults, so a wrong
      // reset or a missing one shows up as a difference.
      expected.feedbackVolume = defaults.feedbackVolume;
    }
    if (member == "muteSound") {
      expected.muteSound = defaults.muteSound;
    }
    if (member == "unmuteSound") {
      expected.unmuteSound = defaults.unmuteSound;
    }
    if (member == "step") {
      expected.step = defaults.step;
    }
    if (member == "hardMute") {
      expected.hardMute = defaults.hardMute;
    }
    if (member == "muteOnStart") {
      expected.muteOnStart = defaults.muteOnStart;
    }
    EXPECT_EQ(converted, expected) << settings.dump();
    // A bad option must not cost the key its target: the device stays the one the settings name.
    EXPECT_EQ(converted.deviceID, kMic) << settings.dump();
  }
}

// A target member of the wrong type, or settings that are not an object, name
// no endpoint at all: never the system's default microphone.
TEST_F(SettingsTest, AWronglyTypedTargetMeansNoTarget) {
  // A null "deviceID" is present and wrong, not missing, so it does not turn into the default
  // microphone. One bad entry spoils a whole set: {kHeadset, 7} is neither cut down to kHeadset
  // nor replaced by the valid "deviceID" beside it. An id with a NUL inside is refused, not
  // shortened to the part before it.
  const json cases[] = {
      {{"deviceID", 42}},
      {{"deviceID", json::object()}},
      {{"deviceID", json::array()}},
      {{"deviceID", nullptr}},
      {{"deviceID", true}},
      {{"deviceID", kMic + kNul + "junk"}},
      {{"deviceIDs", kHeadset}, {"deviceID", kMic}},
      {{"deviceIDs", nullptr}, {"deviceID", kMic}},
      {{"deviceIDs", json::object()}},
      {{"deviceIDs", 7}},
      {{"deviceIDs", {kHeadset, 7}}, {"deviceID", kMic}},
      {{"deviceIDs", {kHeadset, kMic + kNul}}},
      {{"deviceIDs", {json::array({kMic})}}},
      json("x"),
      json::array(),
      json(nullptr),
      json(5),
  };
  for (const json& settings : cases) {
    const auto [converted, problems] = ConvertNoting(settings);
    EXPECT_TRUE(HasNoTarget(converted)) << settings.dump();
    // ASSERT and not EXPECT, because the next line reads problems[0]; going on with an empty list
    // would index past its end.
    ASSERT_EQ(problems.size(), 1u) << settings.dump();
    EXPECT_NE(problems[0].find("the key has no target"), std::string::npos) << problems[0];
    // The rest of a non-object is the defaults.
    if (!settings.is_object()) {
      // Default-constructed settings have no target, unlike those converted from an empty object,
      // where the device is filled in as DefaultInput.
      EXPECT_EQ(converted, MuteActionSettings{}) << settings.dump();
    }
    // Nothing about it depends on the system.
    EXPECT_TRUE(ConversionIsFixed(settings, converted)) << settings.dump();
  }
  EXPECT_EQ(ConvertNoting(json::array()).second,
            std::vector<std::string>{
                "the settings are an array (expected an object); the key has no target"});
  // The note gives the type of the offending entry, here the 7, and does not mention the valid id
  // before it.
  EXPECT_EQ(ConvertNoting({{"deviceIDs", {kHeadset, 7}}}).second,
            std::vector<std::string>{
                R"("deviceIDs" holds a number (expected strings only); the key has no target)"});
}

// What the settings page and older versions store keeps working: an empty
// "deviceID" (no target, as it always was), an empty "deviceIDs" (no set
// chosen), and a missing "deviceIDs", all without a problem.
TEST_F(SettingsTest, StoredTargetsThatAreWellTypedAreNoProblem) {
  // The row with both members filled ends with an empty deviceID: a chosen set displaces the
  // single device. An empty set leaves "deviceID" in charge, or the system default if that is
  // missing too.
  const struct {
    json settings;
    std::string deviceID;
    std::vector<std::string> deviceIDs;
  } cases[] = {
      {{{"deviceID", ""}}, "", {}},
      {{{"deviceID", kMic}}, kMic, {}},
      {{{"deviceIDs", json::array()}, {"deviceID", kMic}}, kMic, {}},
      {{{"deviceIDs", json::array()}}, SpecialDeviceIds::DefaultInput, {}},
      {{{"deviceIDs", {kHeadset}}, {"deviceID", SpecialDeviceIds::DefaultInput}}, "", {kHeadset}},
      {{{"deviceID", SpecialDeviceIds::AllInputs}}, SpecialDeviceIds::AllInputs, {}},
      {json::object(), SpecialDeviceIds::DefaultInput, {}},
  };
  for (const auto& c : cases) {
    const auto [converted, problems] = ConvertNoting(c.settings);
    // Compared with an empty list, so that a failure prints the unexpected notes.
    EXPECT_EQ(problems, std::vector<std::string>{}) << c.settings.dump();
    EXPECT_EQ(converted.deviceID, c.deviceID) << c.settings.dump();
    EXPECT_EQ(converted.deviceIDs, c.deviceIDs) << c.settings.dump();
  }
}

// A chosen set names the target and "deviceID" is not read at all, so not
// even its type can make the settings unusable.
TEST_F(SettingsTest, AChosenSetReplacesTheSingleDevice) {
  // Null for "deviceID" would leave the key without a target if it were read, so the second round
  // shows that a chosen set keeps it from being looked at.
  for (const json& deviceID : {json(kMic), json(nullptr)}) {
    const MuteActionSettings settings = Convert(
        {{"deviceIDs", {kHeadset, SpecialDeviceIds::DefaultInput}}, {"deviceID", deviceID}});
    EXPECT_EQ(settings.deviceIDs,
              (std::vector<std::string>{kHeadset, SpecialDeviceIds::DefaultInput}));
    // Left empty so that just one member names the target; keeping the stored device here would
    // make equal sets compare as different settings.
    EXPECT_EQ(settings.deviceID, "");
    EXPECT_TRUE(settings.TargetsGroup());
    // The ids come back in the stored order, with DefaultInput still a special id and not yet
    // resolved to an endpoint.
    EXPECT_EQ(settings.TargetIds(), settings.deviceIDs);
  }
}

// An empty set is what no chosen set looks like: the key stays on "deviceID".
TEST_F(SettingsTest, AnEmptySetCountsAsMissing) {
  const MuteActionSettings withDevice = Convert({{"deviceIDs", json::array()}, {"deviceID", kMic}});
  EXPECT_TRUE(withDevice.deviceIDs.empty());
  EXPECT_EQ(withDevice.deviceID, kMic);
  EXPECT_FALSE(withDevice.TargetsGroup());
  EXPECT_EQ(withDevice.TargetIds(), std::vector<std::string>{kMic});
  // The empty set hands over to "deviceID", whose wrong type then means no target; it does not
  // lead on to the system default.
  EXPECT_TRUE(HasNoTarget(Convert({{"deviceIDs", json::array()}, {"deviceID", 7}})));
}

TEST_F(SettingsTest, AllMicrophonesIsAGroupThatNoDefaultStandsFor) {
  const MuteActionSettings settings = Convert({{"deviceID", SpecialDeviceIds::AllInputs}});
  EXPECT_EQ(SpecialDeviceIds::AllInputs, "com.velquist.calmline.deviceIds.allInputs");
  // A group even though deviceIDs is empty, so looking at deviceIDs alone is not enough to tell a
  // group from a single device.
  EXPECT_TRUE(settings.TargetsGroup());
  EXPECT_EQ(settings.TargetIds(), std::vector<std::string>{SpecialDeviceIds::AllInputs});
  // Mapping resolves an id to one endpoint at most. This one has no such endpoint and is returned
  // unchanged.
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::AllInputs), SpecialDeviceIds::AllInputs);
  EXPECT_FALSE(Convert({{"deviceID", SpecialDeviceIds::DefaultInput}}).TargetsGroup());
}

TEST_F(SettingsTest, EqualityCoversEveryField) {
  const MuteActionSettings base{kMic, true, PressMode::Toggle, 100, "", "", {}};
  MuteActionSettings same = base;
  EXPECT_EQ(base, same);
  // Each row changes one field of base, so leaving a field out of the comparison fails its row.
  // The last two must spell out the step, 5, to reach the flags behind it, since the values are
  // given by position; a new field needs a row of its own here.
  const MuteActionSettings others[] = {
      {kHeadset, true, PressMode::Toggle, 100, "", "", {}},
      {kMic, false, PressMode::Toggle, 100, "", "", {}},
      {kMic, true, PressMode::PushToMute, 100, "", "", {}},
      {kMic, true, PressMode::Toggle, 99, "", "", {}},
      {kMic, true, PressMode::Toggle, 100, "/m.wav", "", {}},
      {kMic, true, PressMode::Toggle, 100, "", "/u.wav", {}},
      {kMic, true, PressMode::Toggle, 100, "", "", {kMic}},
      {kMic, true, PressMode::Toggle, 100, "", "", {}, 6},
      {kMic, true, PressMode::Toggle, 100, "", "", {}, 5, /*hardMute=*/true},
      {kMic, true, PressMode::Toggle, 100, "", "", {}, 5, false, /*muteOnStart=*/true},
  };
  for (const auto& other : others) {
    EXPECT_NE(base, other);
  }
  // Sets are compared in order, so swapping two ids makes the settings differ. The extra
  // parentheses stop the macro from taking the commas in the braces as argument separators.
  EXPECT_NE((MuteActionSettings{"", true, PressMode::Toggle, 100, "", "", {kMic, kHeadset}}),
            (MuteActionSettings{"", true, PressMode::Toggle, 100, "", "", {kHeadset, kMic}}));
}

TEST_F(SettingsTest, SpecialIdsResolveToTheCurrentDefaults) {
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultInput), kMic);
  // The setup chooses a console default only. A role without an endpoint resolves to an empty id
  // and does not fall back to kMic.
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput), "");
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultOutput), "");  // no render endpoint
  EXPECT_EQ(MapSpecialDeviceId(kHeadset), kHeadset);
  // The capital D makes this an unknown id, which is returned like a plain endpoint id and not
  // resolved.
  EXPECT_EQ(MapSpecialDeviceId("com.velquist.calmline.deviceIds.DefaultInput"),
            "com.velquist.calmline.deviceIds.DefaultInput");
  SimAudio::System().SetDefault(eCapture, eConsole, kHeadset);
  // The id resolved to kMic a moment ago; nothing is remembered between calls, so a stored special
  // id keeps following the system.
  EXPECT_EQ(MapSpecialDeviceId(SpecialDeviceIds::DefaultInput), kHeadset);
}

TEST(SpecialDeviceIdForTest, NamesEachDirectionAndRole) {
  // The ids are written out in full, so renaming one of them, which would orphan settings that
  // hold the old text, fails here.
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Input, AudioDeviceRole::Default),
            "com.velquist.calmline.deviceIds.defaultInput");
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Input, AudioDeviceRole::Communications),
            "com.velquist.calmline.deviceIds.communicationsInput");
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Output, AudioDeviceRole::Default),
            "com.velquist.calmline.deviceIds.defaultOutput");
  EXPECT_EQ(SpecialDeviceIdFor(AudioDeviceDirection::Output, AudioDeviceRole::Communications),
            "com.velquist.calmline.deviceIds.communicationsOutput");
  // 7 is neither Input nor Output; the answer is an empty id, not that of some other direction.
  EXPECT_EQ(SpecialDeviceIdFor(static_cast<AudioDeviceDirection>(7), AudioDeviceRole::Default), "");
}

}  // namespace
