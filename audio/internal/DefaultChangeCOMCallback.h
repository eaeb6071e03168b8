// The object the platform calls on endpoint events. Only default changes of
// the console and communications roles reach the callback. Held by a
// DefaultChangeSubscription and, while registered, by the platform.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include "audio/DefaultDevices.h"
#include "audio/internal/ComCallback.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio {

class DefaultChangeCOMCallback final
    : public Internal::ComCallback<IMMNotificationClient, Internal::kMMNotificationClientId> {
 public:
  // Starts with no reference; wrap it in a ComPtr at once.
  explicit DefaultChangeCOMCallback(DefaultChangeCallback callback);

  // All of these run on the platform's notification thread.
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
  // Calls the callback synchronously, taking no lock; `id` is null when no
  // endpoint holds the role any more.
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

 private:
  ~DefaultChangeCOMCallback() override = default;

  const DefaultChangeCallback callback_;
};

}  // namespace Velquist::Audio
