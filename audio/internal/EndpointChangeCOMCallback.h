// The object the platform calls on endpoint events: default changes of the
// console and communications roles, and endpoints added, removed or changing
// state. Held by a DefaultChangeSubscription or DeviceChangeSubscription and,
// while registered, by the platform.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "audio/internal/ComCallback.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio {

// Either may be empty: that kind of event is then not reported.
struct EndpointChangeCallbacks {
  DefaultChangeCallback defaultChanged;
  DeviceChangeCallback deviceChanged;
};

class EndpointChangeCOMCallback final
    : public Internal::ComCallback<IMMNotificationClient, Internal::kMMNotificationClientId> {
 public:
  // Starts with no reference; wrap it in a ComPtr at once.
  explicit EndpointChangeCOMCallback(EndpointChangeCallbacks callbacks);

  // All of these run on the platform's notification thread and call the
  // callback synchronously, taking no lock of ours but the caches'.
  // The three endpoint events first drop the endpoint from the caches, even
  // when no device callback is set.
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
  // `id` is null when no endpoint holds the role any more.
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

 private:
  ~EndpointChangeCOMCallback() override = default;

  void ReportDeviceChange(DeviceChangeKind kind, LPCWSTR id, AudioDeviceStatus state);

  const EndpointChangeCallbacks callbacks;
};

}  // namespace Velquist::Audio
