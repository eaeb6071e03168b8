#include "audio/DeviceChanges.h"

#include <windows.h>
#include <mmdeviceapi.h>

#include <utility>

#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/EndpointChangeCOMCallback.h"
#include "audio/internal/PlatformRegistration.h"

namespace Velquist::Audio {

using Internal::ComPtr;

std::unique_ptr<DeviceChangeSubscription> SubscribeToDeviceChanges(DeviceChangeCallback callback) {
  ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
  if (!enumerator) {
    return nullptr;
  }
  ComPtr<EndpointChangeCOMCallback> notifier(
      new EndpointChangeCOMCallback({nullptr, std::move(callback)}));
  if (enumerator->RegisterEndpointNotificationCallback(notifier.Get()) != S_OK) {
    return nullptr;  // the local references free the notifier
  }
  return std::make_unique<Internal::PlatformRegistration<
      DeviceChangeSubscription, IMMDeviceEnumerator, EndpointChangeCOMCallback>>(
      std::move(enumerator), std::move(notifier),
      &IMMDeviceEnumerator::UnregisterEndpointNotificationCallback);
}

}  // namespace Velquist::Audio
