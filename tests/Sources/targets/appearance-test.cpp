// A key out of sight: no subscription, no "setState", and on its return the
// same texts as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/targets/SpecialDeviceIds.h"

namespace {

const std::string& kMute = ActionUUIDs::kMute;
const auto& setState = PluginMessages::SetStateText;

class AppearanceTest : public PluginUnderHost {};

TEST_F(AppearanceTest, DisappearedKeyIsNotToldAndReturnsWithOneState) {
  // Both ids resolve to Mic A, so its registration count serves either pass; each pass also leaves
  // it live again, as the next one's first state of 1 needs.
  for (const std::string& device : {kMicA, SpecialDeviceIds::DefaultInput}) {
    SCOPED_TRACE(device);
    const std::string context = "k-" + device;
    const std::size_t before = SimAudio::System().VolumeRegistrationCount(kMicA);
    talk.Appear(kMute, context, {{"deviceID", device}}, 1);
    EXPECT_EQ(SimAudio::System().VolumeRegistrationCount(kMicA), before + 1);

    Send("willDisappear", kMute, context, {{"deviceID", device}});
    // Waits until the disappearance is handled; a count read sooner could still include this key's
    // registration.
    Settle(kMute, context);
    EXPECT_EQ(SimAudio::System().VolumeRegistrationCount(kMicA), before);
    SimAudio::System().SetMuted(kMicA, true);
    EXPECT_EQ(Settle(kMute, context), std::vector<std::string>{});

    // Back again: one state, the endpoint's own, and no creation line.
    Send("willAppear", kMute, context, {{"deviceID", device}});
    // State 0 stands for muted: the key last showed 1, so only a fresh read of the flag changed
    // while it was hidden gives 0.
    EXPECT_EQ(talk.Next(), setState(context, 0));
    EXPECT_EQ(SimAudio::System().VolumeRegistrationCount(kMicA), before + 1);
    SimAudio::System().SetMuted(kMicA, false);
    EXPECT_EQ(talk.Next(), setState(context, 1));
    EXPECT_EQ(Settle(kMute, context), std::vector<std::string>{});
    // Were this key left in sight, it would report the next pass's mute, where silence is
    // expected.
    Send("willDisappear", kMute, context, {{"deviceID", device}});
    Settle(kMute, context);
  }
}

TEST_F(AppearanceTest, KeyFollowingTheDefaultReturnsOnTheNewDefault) {
  const std::string& device = SpecialDeviceIds::DefaultInput;
  talk.Appear(kMute, "k1", {{"deviceID", device}}, 1);
  Send("willDisappear", kMute, "k1", {{"deviceID", device}});
  // The key must be out of sight before the default moves, or it would log the change and rebind.
  Settle(kMute, "k1");
  SimAudio::System().SetDefault(eCapture, eConsole, kMicB);
  EXPECT_EQ(Settle(kMute, "k1"), std::vector<std::string>{});  // no log line, no state

  Send("willAppear", kMute, "k1", {{"deviceID", device}});
  EXPECT_EQ(talk.Next(), setState("k1", 0));  // Mic B is muted
  // Hearing this change shows that the key is registered on Mic B, beyond having read its flag
  // once.
  SimAudio::System().SetMuted(kMicB, false);
  EXPECT_EQ(talk.Next(), setState("k1", 1));
}

}  // namespace
