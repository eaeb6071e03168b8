// The object the platform calls on endpoint events. Only default changes of
// the console and communications roles reach the callback. Held by a
// DefaultChangeSubscription and, while registered, by the platform.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>

#include "audio/DefaultDevices.h"

namespace Velquist::Audio {

class DefaultChangeCOMCallback final : public IMMNotificationClient {
 public:
  // Starts with no reference; wrap it in a ComPtr at once.
  explicit DefaultChangeCOMCallback(DefaultChangeCallback callback);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // All of these run on the platform's notification thread.
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
  // Calls the callback synchronously, taking no lock; `id` is null when no
  // endpoint holds the role any more.
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

 private:
  ~DefaultChangeCOMCallback() = default;

  const DefaultChangeCallback callback_;
  // Changed by the subscription's thread and the platform's threads alike.
  std::atomic<std::uint32_t> referenceCount_{0};
};

}  // namespace Velquist::Audio
