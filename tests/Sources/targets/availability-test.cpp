// Keys whose endpoint cannot be controlled: the unavailable face instead of a
// state, a fresh binding when the endpoint returns or first appears, and a
// wake from sleep that finds a binding whose activation died unnoticed.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "runtime/InjectedFailures.h"

namespace {

const std::string& kMute = ActionUUIDs::kMute;
const std::string& kUnmute = ActionUUIDs::kUnmute;
const std::string& kToggle = ActionUUIDs::kToggle;
const auto& setState = PluginMessages::SetStateText;
const auto& showAlert = PluginMessages::ShowAlertText;
const auto& deviceFailure = PluginMessages::DeviceFailureText;
const std::string kMicC = "{0.0.1.00000000}.{c}";
const std::string kFixtureMicA = "{0.0.1.00000000}.{a}";  // the fixture's Mic A

const auto& setImage = PluginMessages::SetImageText;
std::string Unavailable(const std::string& context) {
  return setImage(context, UnavailableKeyImage());
}
std::string OwnFace(const std::string& context) { return setImage(context, ""); }

// A capture endpoint with volume control.
SimAudio::EndpointSetup Microphone(const std::string& id, DWORD state = DEVICE_STATE_ACTIVE,
                                   bool muted = false) {
  SimAudio::EndpointSetup setup;
  setup.id = id;
  setup.flow = eCapture;
  setup.state = state;
  setup.friendlyName = "Microphone " + id;
  setup.muted = muted;
  return setup;
}

std::string LogLine(const std::string& message) {
  return PluginMessages::LogText("BaseMuteAction.cpp: " + message);
}

class AvailabilityTest : public PluginUnderHost {
 protected:
  // A key placed while its target cannot be controlled: the creation line
  // and the unavailable face, nothing else.
  void AppearUnavailable(const std::string& action, const std::string& context,
                         const nlohmann::json& settings) {
    Send("willAppear", action, context, settings);
    talk.ExpectCreatedOnFirstUse(action, context);
    EXPECT_EQ(talk.Next(), Unavailable(context));
    EXPECT_EQ(Settle(action, context), std::vector<std::string>{});
  }
};

TEST(UnavailableKeyImageTest, IsTheEmbeddedPngAsADataUri) {
  const std::string& image = UnavailableKeyImage();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_GT(image.size(), prefix.size() + 100);
  EXPECT_EQ(image.compare(0, prefix.size(), prefix), 0);
  // The PNG signature, 89 50 4E 47 0D 0A 1A 0A, begins "iVBORw0KGgo".
  EXPECT_EQ(image.compare(prefix.size(), 11, "iVBORw0KGgo"), 0);
  EXPECT_EQ((image.size() - prefix.size()) % 4, 0u);
}

// One way for a bound key's endpoint to go away and come back.
struct Departure {
  const char* name;
  std::function<void(SimAudio::SimulatedAudioSystem&)> leave;
  std::function<void(SimAudio::SimulatedAudioSystem&)> comeBack;
};
void PrintTo(const Departure& departure, std::ostream* out) { *out << departure.name; }

class FixedKeyDepartureTest : public AvailabilityTest,
                              public ::testing::WithParamInterface<Departure> {};

TEST_P(FixedKeyDepartureTest, UnavailableWhileGoneThenBoundAfreshWithTheSameFlag) {
  auto& sim = SimAudio::System();
  talk.Appear(kToggle, "k1", {{"deviceID", kMicA}}, 1);
  sim.SetMuted(kMicA, true);
  EXPECT_EQ(talk.Next(), setState("k1", 0));

  GetParam().leave(sim);
  EXPECT_EQ(talk.Next(), Unavailable("k1"));
  EXPECT_EQ(Settle(kToggle, "k1"), std::vector<std::string>{});

  GetParam().comeBack(sim);
  EXPECT_EQ(talk.Next(), OwnFace("k1"));
  EXPECT_EQ(talk.Next(), setState("k1", sim.Muted(kMicA) ? 0 : 1));
  EXPECT_EQ(Settle(kToggle, "k1"), std::vector<std::string>{});

  // The new registration hears another program's change.
  sim.SetMuted(kMicA, !sim.Muted(kMicA));
  EXPECT_EQ(talk.Next(), setState("k1", sim.Muted(kMicA) ? 0 : 1));
  EXPECT_EQ(sim.VolumeRegistrationCount(kMicA), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Departures, FixedKeyDepartureTest,
    ::testing::Values(
        // Unplugged and plugged back: the flag it kept shows again, unchanged.
        Departure{"UnpluggedAndPluggedBack",
                  [](auto& sim) { sim.SetState(kFixtureMicA, DEVICE_STATE_UNPLUGGED); },
                  [](auto& sim) { sim.SetState(kFixtureMicA, DEVICE_STATE_ACTIVE); }},
        Departure{"DisabledAndEnabled",
                  [](auto& sim) { sim.SetState(kFixtureMicA, DEVICE_STATE_DISABLED); },
                  [](auto& sim) { sim.SetState(kFixtureMicA, DEVICE_STATE_ACTIVE); }},
        // Removed and added back as a new, unmuted endpoint under the same id.
        Departure{"RemovedAndAddedBack", [](auto& sim) { sim.RemoveEndpoint(kFixtureMicA); },
                  [](auto& sim) { sim.AddEndpoint(Microphone(kFixtureMicA)); }}),
    [](const ::testing::TestParamInfo<Departure>& info) { return std::string(info.param.name); });

TEST_F(AvailabilityTest, KeyFollowingTheDefaultShowsUnavailableUntilADefaultReturns) {
  auto& sim = SimAudio::System();
  sim.Flush();
  const std::string& device = SpecialDeviceIds::DefaultInput;
  talk.Appear(kMute, "k1", {{"deviceID", device}}, 1);

  sim.RemoveEndpoint(kMicA);  // the default goes with it
  EXPECT_EQ(talk.Next(), Unavailable("k1"));
  EXPECT_EQ(talk.Next(),
            LogLine("Special device change: old device: '" + kMicA + "' - new device: ''"));
  EXPECT_EQ(talk.Next(), LogLine("Invoking RealDeviceDidChange from callback for context k1"));
  Send("keyUp", kMute, "k1", {{"deviceID", device}});
  EXPECT_EQ(talk.Next(), deviceFailure("k1", PluginMessages::kNoSuchEndpoint));
  EXPECT_EQ(talk.Next(), showAlert("k1"));

  // The microphone is back, but not yet the default: nothing for the key.
  sim.AddEndpoint(Microphone(kMicA));
  EXPECT_EQ(Settle(kMute, "k1"), std::vector<std::string>{});
  sim.SetDefault(eCapture, eConsole, kMicA);
  EXPECT_EQ(talk.Next(),
            LogLine("Special device change: old device: '' - new device: '" + kMicA + "'"));
  EXPECT_EQ(talk.Next(), LogLine("Invoking RealDeviceDidChange from callback for context k1"));
  EXPECT_EQ(talk.Next(), OwnFace("k1"));
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  EXPECT_EQ(Settle(kMute, "k1"), std::vector<std::string>{});
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(AvailabilityTest, KeyPlacedBeforeItsEndpointExistsBindsWhenItArrives) {
  AppearUnavailable(kMute, "k1", {{"deviceID", kMicC}});
  Send("keyUp", kMute, "k1", {{"deviceID", kMicC}});
  EXPECT_EQ(talk.Next(), deviceFailure("k1", PluginMessages::kNoSuchEndpoint));
  EXPECT_EQ(talk.Next(), showAlert("k1"));
  EXPECT_TRUE(Sounds().empty());

  // Another endpoint's arrival changes nothing; its own binds the key.
  SimAudio::System().AddEndpoint(Microphone("{0.0.1.00000000}.{d}"));
  EXPECT_EQ(Settle(kMute, "k1"), std::vector<std::string>{});
  SimAudio::System().AddEndpoint(Microphone(kMicC, DEVICE_STATE_ACTIVE, /*muted=*/true));
  EXPECT_EQ(talk.Next(), OwnFace("k1"));
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_TRUE(SimAudio::System().Muted(kMicC)) << "the arrival changed the flag";
  SimAudio::System().SetMuted(kMicC, false);
  EXPECT_EQ(talk.Next(), setState("k1", 1));
}

TEST_F(AvailabilityTest, EveryTargetThatCannotBeControlledShowsUnavailableAtAppearance) {
  auto& sim = SimAudio::System();
  sim.AddEndpoint(Microphone(kMicC, DEVICE_STATE_DISABLED));
  sim.AddEndpoint(Microphone("{0.0.1.00000000}.{novolume}"));
  sim.SetEndpointVolumeOffered("{0.0.1.00000000}.{novolume}", false);
  // Each with the failure that the log line beside the alert names.
  const std::vector<std::pair<std::string, std::string>> targets = {
      {kMicC, PluginMessages::kEndpointNotActive},
      {"{0.0.1.00000000}.{nowhere}", PluginMessages::kNoSuchEndpoint},
      {"{0.0.1.00000000}.{novolume}", PluginMessages::kNoVolumeControl},
      {"", PluginMessages::kNoSuchEndpoint}};
  int key = 0;
  for (const auto& [target, failure] : targets) {
    for (const std::string& action : {kMute, kUnmute, kToggle}) {
      SCOPED_TRACE(action + " on '" + target + "'");
      const std::string context = "k" + std::to_string(++key);
      AppearUnavailable(action, context, {{"deviceID", target}});
      Send("keyUp", action, context, {{"deviceID", target}});
      EXPECT_EQ(talk.Next(), deviceFailure(context, failure));
      EXPECT_EQ(talk.Next(), showAlert(context));
      // Seen again later, the key sends nothing more.
      Send("willAppear", action, context, {{"deviceID", target}});
      EXPECT_EQ(Settle(action, context), std::vector<std::string>{});
    }
  }
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(AvailabilityTest, WakeRebindsAKeyWhoseActivationDiedAndRereadsTheOthers) {
  auto& sim = SimAudio::System();
  talk.Appear(kMute, "stale", {{"deviceID", kMicA}}, 1);
  talk.Appear(kMute, "fresh", {{"deviceID", kMicB}}, 0);
  // Across sleep the driver reloaded: Mic A's activation died with no
  // notification, and a change made then reaches nobody.
  sim.InvalidateInterfaces(kMicA);
  sim.SetMuted(kMicA, true);
  EXPECT_EQ(Settle(kMute, "stale"), std::vector<std::string>{});

  host.SendText(R"({"event":"systemDidWakeUp"})");
  const std::vector<std::string> woken = {talk.Next(), talk.Next()};
  EXPECT_EQ(std::set<std::string>(woken.begin(), woken.end()),
            (std::set<std::string>{setState("stale", 0), setState("fresh", 0)}));
  EXPECT_EQ(Settle(kMute, "stale"), std::vector<std::string>{});
  EXPECT_TRUE(sim.Muted(kMicA));

  // The new binding hears the endpoint again.
  sim.SetMuted(kMicA, false);
  EXPECT_EQ(talk.Next(), setState("stale", 1));
}

TEST_F(AvailabilityTest, PressFindingItsActivationDeadBindsAfreshAndTheKeyHearsItsChange) {
  auto& sim = SimAudio::System();
  talk.Appear(kToggle, "k1", {{"deviceID", kMicA}}, 1);
  // The activation died with no notification, and no wake has come yet.
  sim.InvalidateInterfaces(kMicA);
  Send("keyUp", kToggle, "k1", {{"deviceID", kMicA}});
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  EXPECT_TRUE(sim.Muted(kMicA));
  // The new binding hears another program's change too.
  sim.SetMuted(kMicA, false);
  EXPECT_EQ(talk.Next(), setState("k1", 1));
  EXPECT_EQ(Settle(kToggle, "k1"), std::vector<std::string>{});
}

TEST_F(AvailabilityTest, KeyBackInSightBindsToAnEndpointThatArrivedMeanwhile) {
  AppearUnavailable(kToggle, "k1", {{"deviceID", kMicC}});
  Send("willDisappear", kToggle, "k1", {{"deviceID", kMicC}});
  EXPECT_EQ(Settle(kToggle, "k1"), std::vector<std::string>{});  // out of sight before the arrival
  SimAudio::System().AddEndpoint(Microphone(kMicC));
  EXPECT_EQ(Settle(kToggle, "k1"), std::vector<std::string>{});
  Send("willAppear", kToggle, "k1", {{"deviceID", kMicC}});
  EXPECT_EQ(talk.Next(), OwnFace("k1"));
  EXPECT_EQ(talk.Next(), setState("k1", 1));
}

// COM that cannot be started on the main thread leaves every audio call
// failing: the host's log says so, though the line is written before the
// link is up. Lines are held only before the process's first link, as
// ctest runs this case: in a process of its own.
class ComStartTest : public PluginUnderHost {
 protected:
  void SetUp() override {
    SimAudio::System();  // made first: its making clears every switch
    Standin::SetInjectedFailure(Standin::PlatformOperation::CoInitializeEx, E_OUTOFMEMORY);
    PluginUnderHost::SetUp();  // its simulator reset clears the failure again
  }
};

TEST_F(ComStartTest, ACoInitializeExThatFailsIsLoggedOnceTheLinkIsUp) {
  EXPECT_EQ(talk.Next(),
            PluginMessages::LogText("QuellonStreamDeckPlugin.cpp: CoInitializeEx returned "
                                    "0x8007000E (E_OUTOFMEMORY): the audio calls on this thread "
                                    "may fail"));
}

}  // namespace
