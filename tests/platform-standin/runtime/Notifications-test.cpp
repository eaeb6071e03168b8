// Notification delivery through the stand-in's COM objects: on the system's
// own thread, with the current values, never under a lock that registering
// takes, and with the platform's references to registered objects given back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/internal/PolicyConfig.h"
#include "runtime/ComProbes.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace Standin::Testing {

namespace {

using Velquist::Audio::Internal::SetDefaultEndpoint;

const std::string kMicrophone = "{0.0.1.00000000}.{notifications-mic}";
const std::string kHeadset = "{0.0.1.00000000}.{notifications-headset}";
// Fields not set here keep the defaults of EndpointSetup.
SimAudio::EndpointSetup Capture(const std::string& id) {
  SimAudio::EndpointSetup setup;
  setup.id = id;
  setup.flow = eCapture;
  setup.friendlyName = "Microphone";
  return setup;
}

// Differs from kGuidNull, so a test can tell its own change from one made without a context.
constexpr GUID kOurContext = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The simulated system is shared by the tests, so it is reset both before and after each one. A
// test starts with two capture endpoints, the microphone being the console default, and with an
// enumerator of its own.
class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Sim().Reset();
    for (const auto& id : {kMicrophone, kHeadset}) {
      Sim().AddEndpoint(Capture(id));
    }
    Sim().SetDefault(eCapture, eConsole, kMicrophone);
    Sim().Flush();  // the additions above are not what the tests look at
    ASSERT_EQ(CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                               kIidIMMDeviceEnumerator, enumerator.ReceiveVoid()),
              S_OK);
  }
  // The enumerator is a fixture member, so it is released after this reset, when the fixture is
  // destroyed.
  void TearDown() override { Sim().Reset(); }

  static SimAudio::SimulatedAudioSystem& Sim() { return SimAudio::System(); }

  // Goes from id to device to a new activation on each call. The device reference ends on return,
  // while the volume interface moves out to the caller. The checks are EXPECT ones because ASSERT
  // cannot be used in a function that returns a value.
  ComRef<IAudioEndpointVolume> VolumeOf(const std::string& id) {
    ComRef<IMMDevice> device;
    EXPECT_EQ(enumerator->GetDevice(ToUtf16(id).c_str(), device.Receive()), S_OK);
    ComRef<IAudioEndpointVolume> volume;
    if (device) {
      // The result is not looked at here; a failed activation shows up as a null pointer in the
      // check below.
      device->Activate(kIidIAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.ReceiveVoid());
    }
    EXPECT_TRUE(volume);
    return volume;
  }

  ComRef<IMMDeviceEnumerator> enumerator;
};

TEST_F(NotificationTest, VolumeChangesArriveOnTheSystemsThreadWithTheCurrentState) {
  auto volume = VolumeOf(kMicrophone);
  auto* probe = new VolumeProbe();
  auto* bystander = new VolumeProbe();
  // The raw pointers give access to the recorders, while these owners hold the first references
  // and free the probes when the test ends.
  ComRef<VolumeProbe> own(probe), ownBystander(bystander);
  ASSERT_EQ(volume->RegisterControlChangeNotify(probe), S_OK);
  // The interface used here is released at the end of the statement, and the test unregisters
  // through another activation. The registration therefore has to outlast the pointer it was made
  // with.
  ASSERT_EQ(VolumeOf(kHeadset)->RegisterControlChangeNotify(bystander), S_OK);

  EXPECT_EQ(volume->SetMute(TRUE, &kOurContext), S_OK);
  EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_FALSE);  // no change, no notification
  Sim().SetMuted(kMicrophone, false);                  // another program
  Sim().SetMuted(kMicrophone, false);
  // This makes three events in all: muted with our context, unmuted with a null context, and level
  // 0.5. The repeated mute and the repeated unmute add none.
  Sim().SetVolume(kMicrophone, 0.5f);  // a level change carries the unchanged mute flag
  Sim().Flush();

  const auto events = probe->arrivals.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].muted);
  EXPECT_TRUE(events[0].context == kOurContext);
  EXPECT_FALSE(events[1].muted);
  EXPECT_TRUE(events[1].context == kGuidNull);
  EXPECT_FALSE(events[2].muted);
  // 0.5 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(events[2].level, 0.5f);
  for (const auto& thread : probe->arrivals.Threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  // The bystander listens to the headset, so microphone changes must not reach it.
  EXPECT_TRUE(bystander->arrivals.Events().empty());

  EXPECT_EQ(volume->UnregisterControlChangeNotify(probe), S_OK);
  EXPECT_EQ(VolumeOf(kHeadset)->UnregisterControlChangeNotify(bystander), S_OK);
}

TEST_F(NotificationTest, DefaultChangesReachEveryClientAndARemovedHolderLeavesNull) {
  auto* first = new ClientProbe();
  auto* second = new ClientProbe();
  ComRef<ClientProbe> ownFirst(first), ownSecond(second);
  ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(first), S_OK);
  ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(second), S_OK);

  // Called through slot 12, as the audio layer calls it.
  ComRef<IUnknown> policy;
  ASSERT_EQ(CoCreateInstance(kClsidPolicyConfig, nullptr, CLSCTX_ALL, kIidPolicyConfig,
                             policy.ReceiveVoid()),
            S_OK);
  const std::wstring headset = ToUtf16(kHeadset);
  // Sends "default 1 2" plus the headset id, eCapture being 1 and eCommunications 2.
  EXPECT_EQ(SetDefaultEndpoint(*policy.Get(), headset.c_str(), eCommunications), S_OK);
  EXPECT_EQ(SetDefaultEndpoint(*policy.Get(), headset.c_str(), eCommunications),
            S_OK);                                            // already so
  EXPECT_EQ(Sim().Default(eCapture, eConsole), kMicrophone);  // only the given role changed
  // The headset still holds the communications role, so removing it gives two events in this
  // order: the removal, then a default change with a null id. The microphone does not inherit the
  // role.
  Sim().RemoveEndpoint(kHeadset);
  Sim().Flush();

  const std::vector<std::string> expected = {"default 1 2 " + kHeadset, "removed " + kHeadset,
                                             "default 1 2 null"};
  EXPECT_EQ(first->arrivals.Events(), expected);
  EXPECT_EQ(second->arrivals.Events(), expected);
  for (const auto& thread : first->arrivals.Threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  // Both requests are logged, although the second changed nothing and sent no notification.
  const std::vector<SimAudio::DefaultEndpointRequest> calls = {{kHeadset, eCommunications},
                                                               {kHeadset, eCommunications}};
  EXPECT_EQ(Sim().SetDefaultEndpointCalls(), calls);

  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(first), S_OK);
  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(second), S_OK);
}

// A callback that unregisters itself, registers another object and reads the
// state back would deadlock if any lock of the platform were held around it.
TEST_F(NotificationTest, CallbacksMayUnregisterRegisterAndCallBackIn) {
  auto volume = VolumeOf(kMicrophone);
  std::atomic<bool> firstFreed{false};
  // Has no ComRef, since the test needs the count to reach 0 while it is still running. The count
  // goes 1 when created, 2 when registered, 1 after the Release below, and 0 once the callback has
  // unregistered it.
  auto* first = new VolumeProbe(&firstFreed);
  auto* second = new VolumeProbe();
  ComRef<VolumeProbe> ownSecond(second);
  BOOL mutedInside = FALSE;
  // Captures locals by reference, so they must outlive the delivery; the flushes below see to
  // that.
  first->onNotify = [&](const AUDIO_VOLUME_NOTIFICATION_DATA&) {
    EXPECT_EQ(volume->GetMute(&mutedInside), S_OK);
    EXPECT_EQ(volume->UnregisterControlChangeNotify(first), S_OK);
    EXPECT_EQ(volume->RegisterControlChangeNotify(second), S_OK);
  };
  ASSERT_EQ(volume->RegisterControlChangeNotify(first), S_OK);
  first->Release();  // from here on only the platform keeps it alive

  Sim().SetMuted(kMicrophone, true);
  // Lets the callback finish before the next change. Otherwise the flag read inside it could
  // already be false again, and the second probe might not be registered yet.
  Sim().Flush();
  Sim().SetMuted(kMicrophone, false);
  ASSERT_TRUE(second->arrivals.WaitForCount(1))
      << "the second registration made inside a callback got nothing";
  // Gives a surplus event time to arrive before the count is checked.
  Sim().Flush();

  EXPECT_TRUE(mutedInside);
  EXPECT_TRUE(firstFreed) << "the platform kept its reference after the unregistration";
  // The one event is the unmute. The mute during which this probe was registered must not be
  // delivered to it.
  EXPECT_EQ(second->arrivals.Events().size(), 1u);
  EXPECT_EQ(volume->UnregisterControlChangeNotify(second), S_OK);

  // The same for endpoint clients.
  auto* client = new ClientProbe();
  ComRef<ClientProbe> ownClient(client);
  // Unlike the first volume probe, this client stays alive after unregistering, because ownClient
  // holds it.
  client->onDefault = [&] {
    EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(client), S_OK);
  };
  ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(client), S_OK);
  Sim().SetDefault(eCapture, eConsole, kHeadset);
  ASSERT_TRUE(client->arrivals.WaitForCount(1));
  // A real change back, which the client must miss: its count stays at 1.
  Sim().SetDefault(eCapture, eConsole, kMicrophone);
  Sim().Flush();
  EXPECT_EQ(client->arrivals.Events().size(), 1u);
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 0u);
}

TEST_F(NotificationTest, ThePlatformHoldsOneReferenceWhileRegisteredAndNoneWhenRefused) {
  auto volume = VolumeOf(kMicrophone);
  auto* probe = new VolumeProbe();
  ComRef<VolumeProbe> own(probe);
  ASSERT_EQ(volume->RegisterControlChangeNotify(probe), S_OK);
  EXPECT_EQ(probe->References(), 2u);
  EXPECT_EQ(volume->UnregisterControlChangeNotify(probe), S_OK);
  EXPECT_EQ(probe->References(), 1u);
  // A failed unregistration must not release anything. A stray Release here would take the count
  // from 1 to 0 and free the probe under its owner.
  EXPECT_NE(volume->UnregisterControlChangeNotify(probe), S_OK);  // not registered any more
  EXPECT_EQ(probe->References(), 1u);
  // A reset kills every interface: its registrations end there.
  ASSERT_EQ(volume->RegisterControlChangeNotify(probe), S_OK);
  Sim().Reset();
  EXPECT_EQ(probe->References(), 1u);
  // The reset has already given the reference back, so this call must fail without releasing a
  // second time.
  EXPECT_EQ(volume->UnregisterControlChangeNotify(probe), kDeviceInvalidated);
  EXPECT_EQ(probe->References(), 1u);

  // The reset also removed the endpoints, so the microphone has to be added again before it can be
  // activated.
  Sim().AddEndpoint(Capture(kMicrophone));
  Sim().SetVolumeRegistrationsRefused(true);
  // Activation still succeeds; it is the registration that is refused, and it must leave the count
  // at 1.
  EXPECT_TRUE(FAILED(VolumeOf(kMicrophone)->RegisterControlChangeNotify(probe)));
  EXPECT_EQ(probe->References(), 1u);

  auto* client = new ClientProbe();
  ComRef<ClientProbe> ownClient(client);
  Sim().SetEndpointRegistrationsRefused(true);
  EXPECT_TRUE(FAILED(enumerator->RegisterEndpointNotificationCallback(client)));
  EXPECT_EQ(client->References(), 1u);
}

// Each way an endpoint leaves the active state and comes back.
struct Departure {
  // Also becomes the suffix of the test name, so it must be unique and made of characters valid in
  // an identifier.
  const char* name;
  // False when the endpoint stays active throughout and just its interfaces die, as in a driver
  // reload.
  bool inactiveMeanwhile;
  std::function<void(SimAudio::SimulatedAudioSystem&, const std::string&)> leave;
  std::function<void(SimAudio::SimulatedAudioSystem&, const std::string&)> comeBack;
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const Departure& departure, std::ostream* out) { *out << departure.name; }

class InvalidationTest : public NotificationTest,
                         public ::testing::WithParamInterface<Departure> {};

TEST_P(InvalidationTest, AnInterfaceDiesWithItsEndpointsActiveStateAndAFreshOneWorks) {
  auto old = VolumeOf(kMicrophone);
  auto* oldProbe = new VolumeProbe();
  ComRef<VolumeProbe> ownOld(oldProbe);
  ASSERT_EQ(old->RegisterControlChangeNotify(oldProbe), S_OK);

  GetParam().leave(Sim(), kMicrophone);
  // A removed endpoint has no device to fetch, so this part runs for the unplugged, disabled and
  // not-present cases and is skipped for the other two.
  if (GetParam().inactiveMeanwhile && Sim().HasEndpoint(kMicrophone)) {
    // Activating on an endpoint that is not active fails the same way.
    ComRef<IMMDevice> device;
    ASSERT_EQ(enumerator->GetDevice(ToUtf16(kMicrophone).c_str(), device.Receive()), S_OK);
    ComRef<IAudioEndpointVolume> none;
    EXPECT_EQ(device->Activate(kIidIAudioEndpointVolume, CLSCTX_ALL, nullptr, none.ReceiveVoid()),
              kDeviceInvalidated);
    EXPECT_FALSE(none);
  }
  GetParam().comeBack(Sim(), kMicrophone);
  Sim().Flush();
  // Down from 2 without any unregistration: the platform has to drop its reference when the
  // interface dies.
  EXPECT_EQ(oldProbe->References(), 1u) << "the dead interface's registration was not ended";

  // The old interface stays dead although the endpoint is active again.
  BOOL muted = FALSE;
  float level = 0.0f;
  UINT channels = 0;
  auto* lateProbe = new VolumeProbe();
  ComRef<VolumeProbe> ownLate(lateProbe);
  EXPECT_EQ(old->GetMute(&muted), kDeviceInvalidated);
  EXPECT_EQ(old->SetMute(TRUE, nullptr), kDeviceInvalidated);
  EXPECT_EQ(old->GetMasterVolumeLevelScalar(&level), kDeviceInvalidated);
  EXPECT_EQ(old->SetMasterVolumeLevelScalar(0.5f, nullptr), kDeviceInvalidated);
  EXPECT_EQ(old->GetChannelCount(&channels), kDeviceInvalidated);
  EXPECT_EQ(old->RegisterControlChangeNotify(lateProbe), kDeviceInvalidated);
  EXPECT_EQ(old->UnregisterControlChangeNotify(oldProbe), kDeviceInvalidated);
  // The microphone starts unmuted, so a true flag here could come from the SetMute on the old
  // interface above.
  EXPECT_FALSE(Sim().Muted(kMicrophone)) << "a dead interface changed the flag";

  // A fresh activation works, and only its registration hears the change.
  auto fresh = VolumeOf(kMicrophone);
  auto* freshProbe = new VolumeProbe();
  ComRef<VolumeProbe> ownFresh(freshProbe);
  ASSERT_EQ(fresh->RegisterControlChangeNotify(freshProbe), S_OK);
  EXPECT_EQ(fresh->SetMute(TRUE, nullptr), S_OK);
  EXPECT_EQ(fresh->GetMute(&muted), S_OK);
  EXPECT_EQ(muted, TRUE);
  Sim().Flush();
  EXPECT_EQ(freshProbe->arrivals.Events().size(), 1u);
  // Also shows that leaving and coming back did not themselves send a volume notification.
  EXPECT_TRUE(oldProbe->arrivals.Events().empty());
  EXPECT_TRUE(lateProbe->arrivals.Events().empty());
  EXPECT_EQ(fresh->UnregisterControlChangeNotify(freshProbe), S_OK);
}

// Shared by the three departures that change just the state and leave the endpoint in place.
void Restore(SimAudio::SimulatedAudioSystem& sim, const std::string& id) {
  sim.SetState(id, DEVICE_STATE_ACTIVE);
}

INSTANTIATE_TEST_SUITE_P(
    Departures, InvalidationTest,
    ::testing::Values(
        Departure{"RemovedAndAddedBack", true,
                  [](auto& sim, const std::string& id) { sim.RemoveEndpoint(id); },
                  [](auto& sim, const std::string& id) { sim.AddEndpoint(Capture(id)); }},
        Departure{
            "Unplugged", true,
            [](auto& sim, const std::string& id) { sim.SetState(id, DEVICE_STATE_UNPLUGGED); },
            Restore},
        Departure{"Disabled", true,
                  [](auto& sim, const std::string& id) { sim.SetState(id, DEVICE_STATE_DISABLED); },
                  Restore},
        Departure{
            "NotPresent", true,
            [](auto& sim, const std::string& id) { sim.SetState(id, DEVICE_STATE_NOTPRESENT); },
            Restore},
        Departure{"DriverReloaded", false,
                  [](auto& sim, const std::string& id) { sim.InvalidateInterfaces(id); },
                  [](auto&, const std::string&) {}}),
    [](const ::testing::TestParamInfo<Departure>& info) { return info.param.name; });

// Uses a system of its own, created with new so that it can be destroyed before the checks, and
// registers on it directly instead of through COM interfaces.
TEST(NotificationSystemTest, DestroyingASystemGivesBackItsReferences) {
  auto* system = new SimAudio::SimulatedAudioSystem();
  system->AddEndpoint(Capture("mic"));
  auto* probe = new VolumeProbe();
  auto* client = new ClientProbe();
  ComRef<VolumeProbe> own(probe);
  ComRef<ClientProbe> ownClient(client);
  ASSERT_EQ(system->RegisterVolumeCallback("mic", probe), S_OK);
  ASSERT_EQ(system->RegisterEndpointClient(client), S_OK);
  system->SetMuted("mic", true);  // queued; delivered before the system goes
  delete system;
  // The event was still queued when the delete began, so the destructor must deliver it before it
  // lets go of the probe, whose count then falls from 2 to 1.
  EXPECT_EQ(probe->arrivals.Events().size(), 1u);
  EXPECT_EQ(probe->References(), 1u);
  EXPECT_EQ(client->References(), 1u);
}

}  // namespace
}  // namespace Standin::Testing
