#include "audio/DefaultDevices.h"

#include <windows.h>
#include <mmdeviceapi.h>

#include <utility>

#include "audio/AudioDevices.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/EndpointChangeCOMCallback.h"
#include "audio/internal/PlatformConversions.h"
#include "audio/internal/PlatformIds.h"
#include "audio/internal/PlatformRegistration.h"
#include "audio/internal/PolicyConfig.h"
#include "audio/internal/ScopedCoMem.h"

namespace Velquist::Audio {

using Internal::ComPtr;

std::string QueryDefaultDeviceId(AudioDeviceDirection direction, AudioDeviceRole role) {
  ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
  if (!enumerator) {
    return {};
  }
  ComPtr<IMMDevice> device;
  enumerator->GetDefaultAudioEndpoint(Internal::ToDataFlow(direction), Internal::ToRole(role),
                                      device.Receive());
  if (!device) {
    return {};
  }
  Internal::ScopedCoMem<WCHAR> id;
  device->GetId(id.Receive());
  if (!id) {
    return {};
  }
  return WideToUtf8(id.Get());
}

std::unique_ptr<DefaultChangeSubscription> SubscribeToDefaultChanges(
    DefaultChangeCallback callback) {
  ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
  if (!enumerator) {
    return nullptr;
  }
  ComPtr<EndpointChangeCOMCallback> notifier(
      new EndpointChangeCOMCallback({std::move(callback), nullptr}));
  if (enumerator->RegisterEndpointNotificationCallback(notifier.Get()) != S_OK) {
    return nullptr;  // the local references free the notifier
  }
  return std::make_unique<Internal::PlatformRegistration<
      DefaultChangeSubscription, IMMDeviceEnumerator, EndpointChangeCOMCallback>>(
      std::move(enumerator), std::move(notifier),
      &IMMDeviceEnumerator::UnregisterEndpointNotificationCallback);
}

void ChangeDefaultDevice(AudioDeviceDirection direction, AudioDeviceRole role,
                         const std::string& id) {
  if (id == QueryDefaultDeviceId(direction, role)) {
    return;
  }
  ComPtr<IUnknown> policy;
  CoCreateInstance(Internal::kPolicyConfigClassId, nullptr, CLSCTX_ALL, Internal::kPolicyConfigId,
                   policy.ReceiveVoid());
  if (!policy) {
    return;
  }
  // Only this role changes; the multimedia role is never set. The result is
  // not examined: a refused change is not reported.
  const std::wstring wideId = Utf8ToWide(id);
  Internal::SetDefaultEndpoint(*policy.Get(), wideId.c_str(), Internal::ToRole(role));
}

}  // namespace Velquist::Audio
