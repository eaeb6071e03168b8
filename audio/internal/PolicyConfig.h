// The audio policy-configuration object has no published interface. What we
// rely on: after the three IUnknown methods come nine we never call, and the
// tenth (table slot 12) makes an endpoint the default for one role.
//
// No C++ class of ours can be the object's real type, so the slot is called
// through the object's method table as COM's binary layout defines it (the
// object's first word points to the table; each method takes the object as
// its first argument), rather than through a look-alike class.
//
//   ComPtr<IUnknown> policy;
//   CoCreateInstance(kPolicyConfigClassId, nullptr, CLSCTX_ALL, kPolicyConfigId,
//   policy.ReceiveVoid()); if (policy) SetDefaultEndpoint(*policy.Get(), wideId.c_str(), eConsole);
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

namespace Velquist::Audio::Internal {

struct AudioPolicyConfigMethods {
  // Slots 0 to 11: QueryInterface, AddRef, Release and nine we never call.
  void* slotsBefore[12];
  // Slot 12: `id` is a null-terminated endpoint id, `role` eConsole or eCommunications.
  HRESULT(STDMETHODCALLTYPE* setDefaultEndpoint)(void* self, LPCWSTR id, ERole role);
};

// Calls slot 12 of a policy-configuration interface pointer.
inline HRESULT SetDefaultEndpoint(IUnknown& policy, LPCWSTR id, ERole role) {
  void* self = &policy;
  const auto* methods = *static_cast<const AudioPolicyConfigMethods* const*>(self);
  return methods->setDefaultEndpoint(self, id, role);
}

}  // namespace Velquist::Audio::Internal
