// Each failing platform operation reaches the layer's caller as an error that
// names the call and the HRESULT it returned, whichever operation of the
// layer met it; and the HRESULTs print with their names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "SimulatedAudioFixture.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/AudioDevices.h"
#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "audio/HResultNames.h"
#include "audio/MuteControl.h"
#include "audio/VolumeLevel.h"
#include "runtime/InjectedFailures.h"
#include "runtime/KnownGuids.h"

namespace Velquist::Audio {
namespace {

using standin::PlatformOperation;
using Testing::SimulatedAudioTest;

// Which error class the layer throws.
enum class Thrown { NotAvailable, Invalidated, NotSupported };

// One row of the table: which platform operation fails and how, which operation of the layer runs
// into it, and the error that must come out.
struct InjectedFault {
  // Used both as the endpoint's suffix and as the test's name, so it must be unique among the rows
  // and consist of letters, digits or underscores, as GoogleTest requires.
  const char* name;
  PlatformOperation operation;
  HRESULT injected;
  // The layer's operation, on an endpoint no cache of the layer knows yet.
  std::function<void(const std::string& id)> run;
  Thrown thrown;
  const char* call;  // what the error names
};

// Takes the base class by reference so that the dynamic type survives for the casts. An
// unavailable and an invalidated device share one message, so only the type tells them apart.
void ExpectClass(const device_error& error, Thrown thrown) {
  switch (thrown) {
    case Thrown::NotAvailable:
      EXPECT_NE(dynamic_cast<const device_not_available_error*>(&error), nullptr);
      EXPECT_EQ(dynamic_cast<const endpoint_invalidated_error*>(&error), nullptr);
      EXPECT_STREQ(error.what(), "Device not available");
      return;
    case Thrown::Invalidated:
      EXPECT_NE(dynamic_cast<const endpoint_invalidated_error*>(&error), nullptr);
      EXPECT_STREQ(error.what(), "Device not available");
      return;
    case Thrown::NotSupported:
      EXPECT_NE(dynamic_cast<const operation_not_supported_error*>(&error), nullptr);
      EXPECT_STREQ(error.what(), "Operation not supported");
      return;
  }
}

// The fixture already derives from testing::Test, so the parameter is mixed in through
// WithParamInterface instead of TestWithParam. The TEST_F further down shares this class but must
// not call GetParam, which is valid only inside a TEST_P.
class PlatformErrorTest : public SimulatedAudioTest,
                          public ::testing::WithParamInterface<InjectedFault> {};

TEST_P(PlatformErrorTest, TheErrorNamesTheFailedCallAndItsResult) {
  const InjectedFault& fault = GetParam();
  const std::string id = AddEndpoint(fault.name);
  // Switched on only after the endpoint exists, and before the layer first meets its id. The
  // failure stays on until the fixture's TearDown resets the simulator.
  Sim().SetOperationFailure(fault.operation, fault.injected);
  try {
    fault.run(id);
    // Reached only if the operation returned normally. An exception of a type not derived from
    // device_error passes the handler below and is reported by GoogleTest as a failure.
    ADD_FAILURE() << "no error";
  } catch (const device_error& error) {
    ExpectClass(error, fault.thrown);
    EXPECT_EQ(error.Call(), fault.call);
    EXPECT_EQ(error.Result(), fault.injected);
    // For the SetDefault row this gives "IPolicyConfig::SetDefaultEndpoint returned 0x80070490
    // (E_NOTFOUND)". DescribeHResult builds the expected text here, so its own output is pinned
    // separately in HResultNameTest.
    EXPECT_EQ(error.Description(), std::string(fault.call) + " returned " +
                                       DescribeHResult(static_cast<std::int32_t>(fault.injected)));
  }
}

void Read(const std::string& id) { ReadMuteState(id); }
void Mute(const std::string& id) { MuteEndpoint(id); }
void Subscribe(const std::string& id) {
  // The callback can stay empty because registration is expected to fail before a notification
  // could arrive.
  SubscribeToVolumeChanges(id, [](const VolumeState&) {});
}
// Opening alone reaches both Activate and GetMute, as the two rows that use it show, so no call on
// the control is needed.
void Open(const std::string& id) { EndpointVolumeControl::Open(id); }

// The expected class depends on the call as well as on the HRESULT. E_OUTOFMEMORY means
// NotAvailable from GetDevice or GetMute, but NotSupported from either registration. A change to
// the layer's mapping has to be weighed for each call.
INSTANTIATE_TEST_SUITE_P(
    InjectedFailures, PlatformErrorTest,
    ::testing::Values(
        InjectedFault{"CreateEnumerator", PlatformOperation::CoCreateInstance, REGDB_E_CLASSNOTREG,
                      Read, Thrown::NotAvailable, "CoCreateInstance(MMDeviceEnumerator)"},
        InjectedFault{"GetDevice", PlatformOperation::GetDevice, E_OUTOFMEMORY, Mute,
                      Thrown::NotAvailable, "IMMDeviceEnumerator::GetDevice"},
        InjectedFault{"Activate", PlatformOperation::DeviceActivate, E_NOINTERFACE, Open,
                      Thrown::NotSupported, "IMMDevice::Activate"},
        InjectedFault{"GetMuteFailed", PlatformOperation::GetMute, E_OUTOFMEMORY, Read,
                      Thrown::NotAvailable, "IAudioEndpointVolume::GetMute"},
        // A dead interface is activated afresh once, and the fresh one
        // answers the same.
        InjectedFault{"GetMuteInvalidated", PlatformOperation::GetMute, standin::kDeviceInvalidated,
                      Open, Thrown::Invalidated, "IAudioEndpointVolume::GetMute"},
        InjectedFault{"SetMuteInvalidated", PlatformOperation::SetMute, standin::kDeviceInvalidated,
                      Mute, Thrown::Invalidated, "IAudioEndpointVolume::SetMute"},
        InjectedFault{"GetLevel", PlatformOperation::GetMasterVolumeLevelScalar, E_FAIL,
                      [](const std::string& id) { ReadVolumeLevel(id); }, Thrown::NotAvailable,
                      "IAudioEndpointVolume::GetMasterVolumeLevelScalar"},
        InjectedFault{"SetLevel", PlatformOperation::SetMasterVolumeLevelScalar,
                      standin::kDeviceInvalidated,
                      [](const std::string& id) { SetVolumeLevel(id, 0.5f); }, Thrown::Invalidated,
                      "IAudioEndpointVolume::SetMasterVolumeLevelScalar"},
        InjectedFault{"RegisterVolume", PlatformOperation::RegisterControlChangeNotify,
                      E_OUTOFMEMORY, Subscribe, Thrown::NotSupported,
                      "IAudioEndpointVolume::RegisterControlChangeNotify"},
        InjectedFault{"GetState", PlatformOperation::DeviceGetState, E_POINTER,
                      [](const std::string& id) { QueryDeviceStatus(id); }, Thrown::NotAvailable,
                      "IMMDevice::GetState"},
        // Both endpoint subscriptions follow the mute subscription's policy:
        // they throw, never return empty.
        InjectedFault{"DefaultsWithoutEnumerator", PlatformOperation::CoCreateInstance,
                      REGDB_E_CLASSNOTREG,
                      [](const std::string&) {
                        // This subscription concerns no single endpoint, so the id goes unused.
                        SubscribeToDefaultChanges(
                            [](AudioDeviceDirection, AudioDeviceRole, const std::string&) {});
                      },
                      Thrown::NotAvailable, "CoCreateInstance(MMDeviceEnumerator)"},
        InjectedFault{"RegisterDefaults", PlatformOperation::RegisterEndpointNotificationCallback,
                      E_OUTOFMEMORY,
                      [](const std::string&) {
                        // The same subscription as in the row above, but here the enumerator is
                        // created and the registration fails, which turns NotAvailable into
                        // NotSupported.
                        SubscribeToDefaultChanges(
                            [](AudioDeviceDirection, AudioDeviceRole, const std::string&) {});
                      },
                      Thrown::NotSupported,
                      "IMMDeviceEnumerator::RegisterEndpointNotificationCallback"},
        InjectedFault{
            "RegisterDeviceChanges", PlatformOperation::RegisterEndpointNotificationCallback,
            E_OUTOFMEMORY,
            [](const std::string&) { SubscribeToDeviceChanges([](const DeviceChange&) {}); },
            Thrown::NotSupported, "IMMDeviceEnumerator::RegisterEndpointNotificationCallback"},
        InjectedFault{"SetDefault", PlatformOperation::SetDefaultEndpoint, E_NOTFOUND,
                      [](const std::string& id) {
                        ChangeDefaultDevice(AudioDeviceDirection::Input, AudioDeviceRole::Default,
                                            id);
                      },
                      Thrown::NotAvailable, "IPolicyConfig::SetDefaultEndpoint"}),
    [](const ::testing::TestParamInfo<InjectedFault>& info) {
      // The result ends the test's full name, e.g.
      // "InjectedFailures/PlatformErrorTest.TheErrorNamesTheFailedCallAndItsResult/GetDevice".
      return std::string(info.param.name);
    });

// Without an injected failure the stand-in answers as Windows does: an id it
// does not know is E_NOTFOUND, an endpoint that is not active cannot be
// activated (AUDCLNT_E_DEVICE_INVALIDATED), and an interface whose endpoint
// has left the active state stays dead.
TEST_F(PlatformErrorTest, TheStandInReturnsWhatWindowsReturns) {
  // The id is never added to the simulator, so the lookup by GetDevice is the call that fails.
  const std::string unknown = FreshId("unknown");
  try {
    ReadMuteState(unknown);
    ADD_FAILURE() << "no error";
  } catch (const device_not_available_error& error) {
    EXPECT_EQ(error.Call(), "IMMDeviceEnumerator::GetDevice");
    EXPECT_EQ(error.Description(),
              "IMMDeviceEnumerator::GetDevice returned 0x80070490 (E_NOTFOUND)");
  }

  const std::string disabled = AddEndpoint("disabled");
  // The endpoint is disabled before the layer first sees it, so no earlier interface exists and
  // the mute has to go through Activate.
  Sim().SetState(disabled, DEVICE_STATE_DISABLED);
  try {
    MuteEndpoint(disabled);
    ADD_FAILURE() << "no error";
  } catch (const operation_not_supported_error& error) {
    // The HRESULT is the same as in the unplugged case below, but coming from Activate it is
    // thrown as "not supported" rather than as an invalidated endpoint.
    EXPECT_EQ(error.Description(),
              "IMMDevice::Activate returned 0x88890004 (AUDCLNT_E_DEVICE_INVALIDATED)");
  }

  const std::string unplugged = AddEndpoint("unplugged");
  // Opened while the endpoint is still active, so the control already has its interface when the
  // state changes on the next line.
  auto control = EndpointVolumeControl::Open(unplugged);
  Sim().SetState(unplugged, DEVICE_STATE_UNPLUGGED);
  try {
    control->SetMuted(true);
    ADD_FAILURE() << "no error";
  } catch (const endpoint_invalidated_error& error) {
    // The error must name SetMute, the call that met the dead interface, although an unplugged
    // endpoint could not be activated again either.
    EXPECT_EQ(error.Description(),
              "IAudioEndpointVolume::SetMute returned 0x88890004 (AUDCLNT_E_DEVICE_INVALIDATED)");
  }
}

TEST(HResultNameTest, KnownResultsPrintWithTheirNamesAndOthersInHexOnly) {
  // Failure codes have the top bit set and exceed the positive range of int32_t, so they are
  // written as unsigned literals and cast to the negative value with the same bits.
  EXPECT_EQ(DescribeHResult(static_cast<std::int32_t>(0x88890004u)),
            "0x88890004 (AUDCLNT_E_DEVICE_INVALIDATED)");
  EXPECT_EQ(DescribeHResult(static_cast<std::int32_t>(0x80070490u)), "0x80070490 (E_NOTFOUND)");
  EXPECT_EQ(DescribeHResult(static_cast<std::int32_t>(0x80040154u)),
            "0x80040154 (REGDB_E_CLASSNOTREG)");
  // An unknown code yields a null pointer, not an empty text, and the description then leaves out
  // the parentheses.
  EXPECT_EQ(HResultName(static_cast<std::int32_t>(0x80041234u)), nullptr);
  EXPECT_EQ(DescribeHResult(static_cast<std::int32_t>(0x80041234u)), "0x80041234");
  // An error that no platform call caused describes itself by its message.
  EXPECT_EQ(device_not_available_error().Description(), "Device not available");
  // The call is empty here, which separates such an error from one that a platform call caused.
  EXPECT_EQ(device_not_available_error().Call(), "");
}

}  // namespace
}  // namespace Velquist::Audio
