// The audio policy-configuration object has no published interface. What we
// rely on: after the three IUnknown methods come nine we never call, and the
// tenth (vtable slot 12) makes an endpoint the default for one role.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

namespace Velquist::Audio::Internal {

struct IAudioPolicyConfig : public IUnknown {
  // Slots 3 to 11: placeholders that only keep the layout; never called.
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot3() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot4() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot5() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot6() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot7() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot8() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot9() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot10() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnusedSlot11() = 0;
  // Slot 12: `id` is a null-terminated endpoint id, `role` eConsole or eCommunications.
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR id, ERole role) = 0;
};

}  // namespace Velquist::Audio::Internal
