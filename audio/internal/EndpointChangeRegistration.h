// The one routine behind SubscribeToDefaultChanges and
// SubscribeToDeviceChanges: an endpoint notification object registered on
// an enumerator of its own.
//
//   return Internal::RegisterEndpointChanges<DeviceChangeSubscription>(
//       {nullptr, std::move(callback)});
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <memory>
#include <utility>

#include "audio/AudioDeviceTypes.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/EndpointChangeCOMCallback.h"
#include "audio/internal/PlatformRegistration.h"

namespace Velquist::Audio::Internal {

// Never returns empty. Throws device_not_available_error when no enumerator
// can be created and operation_not_supported_error when the registration is
// refused, each naming the call and its HRESULT; nothing stays registered
// then.
template <typename Subscription>
std::unique_ptr<Subscription> RegisterEndpointChanges(EndpointChangeCallbacks callbacks) {
  ComPtr<IMMDeviceEnumerator> enumerator = RequireDeviceEnumerator();
  ComPtr<EndpointChangeCOMCallback> notifier(new EndpointChangeCOMCallback(std::move(callbacks)));
  const HRESULT result = enumerator->RegisterEndpointNotificationCallback(notifier.Get());
  if (result != S_OK) {
    // The local references free the notifier on the way out.
    throw operation_not_supported_error("IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
                                        result);
  }
  return std::make_unique<
      PlatformRegistration<Subscription, IMMDeviceEnumerator, EndpointChangeCOMCallback>>(
      std::move(enumerator), std::move(notifier),
      &IMMDeviceEnumerator::UnregisterEndpointNotificationCallback);
}

}  // namespace Velquist::Audio::Internal
