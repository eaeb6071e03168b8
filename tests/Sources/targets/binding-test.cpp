// The plugin in-process under the fake host: what the keys show when the
// audio system changes by itself (another program, a new default), with no
// host event behind it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PluginUnderHost.h"
#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "audio/HResultNames.h"
#include "runtime/KnownGuids.h"
#include "runtime/RequestedSounds.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "support/HostConversation.h"
#include "support/PluginMessages.h"
#include "tools/fakehost/FakeHost.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string& kMute = ActionUUIDs::kMute;
const std::string& kToggle = ActionUUIDs::kToggle;
const std::string kMicA = "{0.0.1.00000000}.{a}";
const std::string kMicB = "{0.0.1.00000000}.{b}";

const auto& setState = PluginMessages::SetStateText;
const auto& showAlert = PluginMessages::ShowAlertText;

std::string LogLine(const std::string& message) {
  return PluginMessages::LogText("BaseMuteAction.cpp: " + message);
}

class BindingTest : public PluginUnderHost {
 protected:
  // A key placed with a concrete or special device id.
  void Appear(const std::string& action, const std::string& context, const std::string& device,
              int state) {
    talk.Appear(action, context, {{"deviceID", device}}, state);
  }

  // Everything the simulator has delivered has been handed to the I/O
  // thread, before the marker request that follows.
  void ExpectNothingElse(const std::string& context) {
    SimAudio::System().Flush();
    talk.ExpectNothingBefore(kMute, context);
  }
};

TEST_F(BindingTest, AnotherProgramsChangesReachTheKey) {
  Appear(kToggle, "k1", kMicA, 1);
  SimAudio::System().SetMuted(kMicA, true);
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  // A level change reports the unchanged flag, and the key shows it again.
  SimAudio::System().SetVolume(kMicA, 0.25f);
  EXPECT_EQ(talk.Next(), setState("k1", 0));
  ExpectNothingElse("k1");
}

TEST_F(BindingTest, DefaultChangeRebindsOnlyTheKeysThatFollowIt) {
  Appear(kMute, "console", SpecialDeviceIds::DefaultInput, 1);
  Appear(kMute, "comms", SpecialDeviceIds::CommunicationsInput, 1);
  Appear(kMute, "fixed", kMicA, 1);
  ExpectNothingElse("fixed");

  SimAudio::System().SetDefault(eCapture, eConsole, kMicB);
  EXPECT_EQ(talk.Next(),
            LogLine(fmt::format("Special device change: old device: '{}' - new device: '{}'", kMicA,
                                kMicB)));
  EXPECT_EQ(talk.Next(), LogLine("Invoking RealDeviceDidChange from callback for context console"));
  EXPECT_EQ(talk.Next(), setState("console", 0));
  ExpectNothingElse("fixed");

  // The rebound key has left its old endpoint; the others are still on it.
  SimAudio::System().SetMuted(kMicA, true);
  std::set<std::string> shown = {talk.Next(), talk.Next()};
  EXPECT_EQ(shown, (std::set<std::string>{setState("comms", 0), setState("fixed", 0)}));
  ExpectNothingElse("fixed");
}

TEST_F(BindingTest, FailedRebindingShowsUnavailableUntilAUsableDefaultReturns) {
  Appear(kMute, "k1", SpecialDeviceIds::DefaultInput, 1);
  // The default microphone goes away: no endpoint holds the role any more.
  SimAudio::System().RemoveEndpoint(kMicA);
  EXPECT_EQ(talk.Next(), PluginMessages::SetImageText("k1", UnavailableKeyImage()));
  EXPECT_EQ(talk.Next(), LogLine(fmt::format(
                             "Special device change: old device: '{}' - new device: ''", kMicA)));
  EXPECT_EQ(talk.Next(), LogLine("Invoking RealDeviceDidChange from callback for context k1"));
  host.SendEvent(
      FakeHost::KeyEvent("keyUp", kMute, "k1", {{"deviceID", SpecialDeviceIds::DefaultInput}}));
  // No endpoint has the empty id.
  EXPECT_EQ(talk.Next(), PluginMessages::DeviceFailureText("k1", PluginMessages::kNoSuchEndpoint));
  EXPECT_EQ(talk.Next(), showAlert("k1"));

  SimAudio::System().SetDefault(eCapture, eConsole, kMicB);
  EXPECT_EQ(talk.Next(), LogLine(fmt::format(
                             "Special device change: old device: '' - new device: '{}'", kMicB)));
  EXPECT_EQ(talk.Next(), LogLine("Invoking RealDeviceDidChange from callback for context k1"));
  EXPECT_EQ(talk.Next(), PluginMessages::SetImageText("k1", ""));
  EXPECT_EQ(talk.Next(), setState("k1", 0));  // Mic B is muted
}

TEST_F(BindingTest, ReleaseOnAnEndpointThatWentAwayShowsAnAlert) {
  Appear(kMute, "k1", kMicA, 1);
  SimAudio::System().RemoveEndpoint(kMicA);
  EXPECT_EQ(talk.Next(), PluginMessages::SetImageText("k1", UnavailableKeyImage()));
  host.SendEvent(FakeHost::KeyEvent("keyUp", kMute, "k1", {{"deviceID", kMicA}}));
  EXPECT_EQ(talk.Next(), PluginMessages::DeviceFailureText("k1", PluginMessages::kNoSuchEndpoint));
  EXPECT_EQ(talk.Next(), showAlert("k1"));
  EXPECT_TRUE(Standin::RequestedSounds().empty());
}

// A mute or unmute press that reads its state as already so sends nothing and
// plays nothing, yet still asks the system: where the read comes from what
// the process has heard, it may not know of another program's change yet.
TEST_F(BindingTest, PressThatReadsItsStateAlreadySoStillAsksTheSystem) {
  struct AlreadySo {
    const std::string& action;
    const std::string& mic;  // Mic B is muted, Mic A live
  };
  for (const AlreadySo& press : {AlreadySo{kMute, kMicB}, AlreadySo{ActionUUIDs::kUnmute, kMicA}}) {
    SCOPED_TRACE(press.action);
    const std::string context = "k-" + press.mic;
    Appear(press.action, context, press.mic, 0);
    const int asked = SimAudio::System().SetMuteCalls(press.mic);
    host.SendEvent(FakeHost::KeyEvent("keyUp", press.action, context, {{"deviceID", press.mic}}));
    ExpectNothingElse(context);
    EXPECT_EQ(SimAudio::System().SetMuteCalls(press.mic), asked + 1);
    EXPECT_TRUE(Standin::RequestedSounds().empty());
  }
}

// ---- Every platform operation of the audio layer failing in turn ---------

// What a key shows while one operation fails.
enum class WhilePressed { Alert, Flips };

struct OperationFault {
  const char* name;
  Standin::PlatformOperation operation;
  HRESULT error;
  WhilePressed press;  // a key placed and released while the operation fails
  bool listed;         // the device list still holds the endpoint
  // The call that the log line beside the alert names, with `error`.
  const char* failedCall = nullptr;
};

class FaultTest : public BindingTest, public ::testing::WithParamInterface<OperationFault> {
 protected:
  // Sends the events, then everything the plug-in sent for them, the audio
  // notifications they caused included, up to a device-list reply.
  std::vector<std::string> Exchange(const std::vector<json>& events) {
    for (const json& event : events) {
      host.SendEvent(event);
    }
    std::vector<std::string> sent;
    for (int marker = 0; marker < 2; ++marker) {
      // Notifications are all on the I/O thread before the second marker.
      if (marker == 1) {
        SimAudio::System().Flush();
      }
      host.SendEvent(FakeHost::SendToPlugin(kToggle, "k1", {{"event", "getDeviceList"}}));
      for (std::string text = talk.Next(); !text.empty(); text = talk.Next()) {
        sent.push_back(text);
        if (text.find("sendToPropertyInspector") != std::string::npos) {
          break;
        }
      }
    }
    return sent;
  }

  static bool Holds(const std::vector<std::string>& sent, const std::string& text) {
    return std::find(sent.begin(), sent.end(), text) != sent.end();
  }

  // Whether the last device list of `sent` names the endpoint.
  static bool Lists(const std::vector<std::string>& sent, const std::string& id) {
    const json list = json::parse(sent.back())["payload"]["inputDevices"];
    return list.contains(id);
  }
};

// No crash, no leak (the sanitizer build), the alert where a press fails, and
// the key back in step with its endpoint once the operation works again.
TEST_P(FaultTest, KeyAlertsOrCarriesOnAndRecoversOnceTheOperationWorks) {
  const OperationFault& fault = GetParam();
  auto& system = SimAudio::System();
  // An endpoint of its own, which no cache of the audio layer knows yet.
  const std::string mic = fmt::format("{{0.0.1.00000000}}.{{fault-{}}}", fault.name);
  system.AddEndpoint({mic, eCapture, DEVICE_STATE_ACTIVE, "Fault mic", {}, {}});
  const json settings = {{"deviceID", mic}, {"feedbackSounds", false}};
  const json press = FakeHost::KeyEvent("keyUp", kToggle, "k1", settings);

  system.SetOperationFailure(fault.operation, fault.error);
  const auto during = Exchange({FakeHost::KeyEvent("willAppear", kToggle, "k1", settings), press});
  EXPECT_EQ(Holds(during, showAlert("k1")), fault.press == WhilePressed::Alert);
  if (fault.failedCall != nullptr) {
    const std::string logged =
        LogLine(fmt::format("Action k1: the device operation failed: {} returned {}",
                            fault.failedCall, Velquist::Audio::DescribeHResult(fault.error)));
    const auto alert = std::find(during.begin(), during.end(), showAlert("k1"));
    ASSERT_NE(alert, during.begin());
    EXPECT_EQ(*(alert - 1), logged) << "the line beside the alert";
  }
  EXPECT_EQ(Holds(during, setState("k1", 0)), fault.press == WhilePressed::Flips);
  EXPECT_EQ(system.Muted(mic), fault.press == WhilePressed::Flips);
  EXPECT_EQ(Lists(during, mic), fault.listed);

  system.SetOperationFailure(fault.operation, S_OK);
  const bool mutedBefore = system.Muted(mic);
  const auto after = Exchange({press});
  EXPECT_NE(system.Muted(mic), mutedBefore);
  EXPECT_TRUE(Holds(after, setState("k1", mutedBefore ? 1 : 0)));
  EXPECT_FALSE(Holds(after, showAlert("k1")));
  EXPECT_TRUE(Lists(after, mic));
}

using Standin::kDeviceInvalidated;
using Standin::PlatformOperation;
INSTANTIATE_TEST_SUITE_P(
    Operations, FaultTest,
    ::testing::Values(
        // Binding and pressing need the enumerator, the endpoint, its volume
        // interface, its mute flag and the registration.
        OperationFault{"CoCreateInstance", PlatformOperation::CoCreateInstance, REGDB_E_CLASSNOTREG,
                       WhilePressed::Alert, false, "CoCreateInstance(MMDeviceEnumerator)"},
        OperationFault{"GetDevice", PlatformOperation::GetDevice, E_NOTFOUND, WhilePressed::Alert,
                       true, "IMMDeviceEnumerator::GetDevice"},
        OperationFault{"DeviceActivate", PlatformOperation::DeviceActivate, E_NOINTERFACE,
                       WhilePressed::Alert, true, "IMMDevice::Activate"},
        OperationFault{"GetMute", PlatformOperation::GetMute, kDeviceInvalidated,
                       WhilePressed::Alert, true, "IAudioEndpointVolume::GetMute"},
        OperationFault{"RegisterControlChangeNotify",
                       PlatformOperation::RegisterControlChangeNotify, E_OUTOFMEMORY,
                       WhilePressed::Alert, true,
                       "IAudioEndpointVolume::RegisterControlChangeNotify"},
        // Setting the flag: an endpoint that has gone and a refused change
        // are both errors, since the press did not do what the key promises.
        OperationFault{"SetMuteInvalidated", PlatformOperation::SetMute, kDeviceInvalidated,
                       WhilePressed::Alert, true, "IAudioEndpointVolume::SetMute"},
        OperationFault{"SetMuteFailed", PlatformOperation::SetMute, E_FAIL, WhilePressed::Alert,
                       true, "IAudioEndpointVolume::SetMute"},
        // The device list leaves out what it cannot read; the key goes on.
        OperationFault{"EnumAudioEndpoints", PlatformOperation::EnumAudioEndpoints, E_OUTOFMEMORY,
                       WhilePressed::Flips, false},
        OperationFault{"CollectionGetCount", PlatformOperation::CollectionGetCount, E_POINTER,
                       WhilePressed::Flips, false},
        OperationFault{"CollectionItem", PlatformOperation::CollectionItem, E_INVALIDARG,
                       WhilePressed::Flips, false},
        OperationFault{"DeviceGetId", PlatformOperation::DeviceGetId, E_OUTOFMEMORY,
                       WhilePressed::Flips, false},
        OperationFault{"DeviceGetState", PlatformOperation::DeviceGetState, E_POINTER,
                       WhilePressed::Flips, true},
        OperationFault{"DeviceOpenPropertyStore", PlatformOperation::DeviceOpenPropertyStore,
                       E_ACCESSDENIED, WhilePressed::Flips, false},
        OperationFault{"PropertyStoreGetValue", PlatformOperation::PropertyStoreGetValue, E_FAIL,
                       WhilePressed::Flips, false},
        // Defaults and their notifications: a key bound to a concrete endpoint goes on.
        OperationFault{"GetDefaultAudioEndpoint", PlatformOperation::GetDefaultAudioEndpoint,
                       E_NOTFOUND, WhilePressed::Flips, true},
        OperationFault{"RegisterEndpointNotificationCallback",
                       PlatformOperation::RegisterEndpointNotificationCallback, E_OUTOFMEMORY,
                       WhilePressed::Flips, true},
        OperationFault{"SetDefaultEndpoint", PlatformOperation::SetDefaultEndpoint, E_NOTFOUND,
                       WhilePressed::Flips, true}),
    [](const ::testing::TestParamInfo<OperationFault>& info) {
      return std::string(info.param.name);
    });

}  // namespace
