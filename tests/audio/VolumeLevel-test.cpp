// The master level: read and set as a scalar, clamped, independent of the
// mute flag, with the lookup errors of the other operations.
#include "audio/VolumeLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedAudioFixture.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/MuteControl.h"

namespace Velquist::Audio {
namespace {

using Testing::SimulatedAudioTest;

class VolumeLevelTest : public SimulatedAudioTest {
 protected:
  // The simulator's own record of the level (its const accessor).
  static float SimulatedLevel(const std::string& id) { return std::as_const(Sim()).Volume(id); }
};

TEST_F(VolumeLevelTest, ReadsAndSetsTheLevelAndLeavesTheFlag) {
  const std::string id = AddEndpoint("mic");
  // A newly added endpoint starts at full level.
  EXPECT_EQ(ReadVolumeLevel(id), 1.0f);
  // Muted through the simulator, so the check below shows that setting a level does not unmute.
  Sim().SetMuted(id, true);
  SetVolumeLevel(id, 0.42f);
  // The simulator's record and the layer's answer are checked separately, so a level merely
  // remembered by the layer would not pass.
  EXPECT_EQ(SimulatedLevel(id), 0.42f);
  EXPECT_EQ(ReadVolumeLevel(id), 0.42f);
  EXPECT_TRUE(Sim().Muted(id));

  Sim().SetVolume(id, 0.1f);  // another program
  // The read must return the level changed from outside, not the 0.42 that the layer set last.
  EXPECT_EQ(ReadVolumeLevel(id), 0.1f);
  EXPECT_NO_THROW(SetVolumeLevel(id, 0.1f)) << "the level it already has";
}

TEST_F(VolumeLevelTest, ClampsLevelsOutsideTheRange) {
  const std::string id = AddEndpoint("mic");
  // Each pair holds the level asked for and the level expected. NaN compares false with every
  // bound, so a plain clamp by comparisons may let it through; it must end as 0.
  const std::pair<float, float> cases[] = {
      {1.5f, 1.0f},
      {-0.5f, 0.0f},
      {std::numeric_limits<float>::infinity(), 1.0f},
      {std::nanf(""), 0.0f},
  };
  for (const auto& [asked, set] : cases) {
    SCOPED_TRACE(asked);
    // Starting from 0.5, which is none of the expected results, exposes a call that sets nothing.
    Sim().SetVolume(id, 0.5f);
    SetVolumeLevel(id, asked);
    EXPECT_EQ(SimulatedLevel(id), set);
  }
}

TEST_F(VolumeLevelTest, EveryOperationThrowsTheLookupErrors) {
  const std::string unknown = FreshId("unknown");
  const std::string noVolume = AddEndpoint("no-volume");
  Sim().SetEndpointVolumeOffered(noVolume, false);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> operations = {
      {"ReadVolumeLevel", [](const std::string& id) { ReadVolumeLevel(id); }},
      {"SetVolumeLevel", [](const std::string& id) { SetVolumeLevel(id, 0.5f); }},
      {"ReadChannelLevels", [](const std::string& id) { ReadChannelLevels(id); }},
      {"SetChannelLevels",
       [](const std::string& id) { SetChannelLevels(id, ChannelLevels{{0.5f}}); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_THROW(operation(unknown), device_not_available_error);
    EXPECT_THROW(operation(noVolume), operation_not_supported_error);
  }
}

TEST_F(VolumeLevelTest, AGoneEndpointIsADeviceErrorForBoth) {
  const std::string id = AddEndpoint("gone");
  EXPECT_EQ(ReadVolumeLevel(id), 1.0f);  // the interface is looked up while it is there
  Sim().RemoveEndpoint(id);
  // Only the common base class is required here, so the exact kind of device error is left open.
  EXPECT_THROW(ReadVolumeLevel(id), device_error);
  EXPECT_THROW(SetVolumeLevel(id, 0.5f), device_error);
}

// The shape of a level: each channel's own, above 1 where the system
// amplifies; the master level reads the loudest channel, clamped to 1, and
// scales every channel.
TEST_F(VolumeLevelTest, ChannelLevelsKeepTheShapeThatTheMasterLevelScales) {
  const std::string id = AddEndpoint("stereo");
  EXPECT_EQ(ReadChannelLevels(id), ChannelLevels{{1.0f}}) << "a new endpoint has one channel";
  Sim().SetChannelVolumes(id, {0.8f, 0.4f});
  EXPECT_EQ(ReadChannelLevels(id), (ChannelLevels{{0.8f, 0.4f}}));
  EXPECT_EQ(ReadVolumeLevel(id), 0.8f);

  SetVolumeLevel(id, 0.0f);
  EXPECT_EQ(ReadChannelLevels(id), (ChannelLevels{{0.0f, 0.0f}}));
  SetChannelLevels(id, ChannelLevels{{0.8f, 0.4f}});
  EXPECT_EQ(Sim().ChannelVolumes(id), (std::vector<float>{0.8f, 0.4f}));

  SetChannelLevels(id, ChannelLevels{{1.5f, 1.25f}});
  EXPECT_EQ(Sim().ChannelVolumes(id), (std::vector<float>{1.5f, 1.25f}));
  EXPECT_EQ(ReadVolumeLevel(id), 1.0f);

  // Levels of another channel count set the master level to their loudest.
  SetChannelLevels(id, ChannelLevels{{0.5f}});
  EXPECT_EQ(Sim().ChannelVolumes(id), (std::vector<float>{0.5f, 0.5f * 1.25f / 1.5f}));
  SetChannelLevels(id, ChannelLevels{{0.7f, 0.2f, 0.1f}});
  EXPECT_EQ(ReadVolumeLevel(id), 0.7f);
}

}  // namespace
}  // namespace Velquist::Audio
