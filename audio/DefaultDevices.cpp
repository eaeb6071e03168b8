/*
 * Reads, watches and changes the default endpoint for a direction and role. Queries report failure
 * as an empty id, whereas a failed change throws. A change first runs the query, so that an
 * endpoint already holding the role is left alone.
 */
#include "audio/DefaultDevices.h"

#include <windows.h>
#include <mmdeviceapi.h>

#include <utility>

#include "audio/AudioDevices.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/EndpointChangeRegistration.h"
#include "audio/internal/PlatformConversions.h"
#include "audio/internal/PlatformIds.h"
#include "audio/internal/PolicyConfig.h"
#include "audio/internal/ScopedCoMem.h"

namespace Velquist::Audio {

using Internal::ComPtr;

// Each failing step gives the same empty id, so a caller cannot tell a role without an endpoint
// from a platform failure.
std::string QueryDefaultDeviceId(AudioDeviceDirection direction, AudioDeviceRole role) {
  ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
  if (!enumerator) {
    return {};
  }
  // E_NOTFOUND is the usual failure here: no endpoint holds the role.
  ComPtr<IMMDevice> device;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(Internal::ToDataFlow(direction),
                                                 Internal::ToRole(role), device.Receive())) ||
      !device) {
    return {};
  }
  Internal::ScopedCoMem<WCHAR> id;
  if (FAILED(device->GetId(id.Receive())) || !id) {
    return {};
  }
  return WideToUtf8(id.Get());
}

std::unique_ptr<DefaultChangeSubscription> SubscribeToDefaultChanges(
    DefaultChangeCallback callback) {
  // The first slot takes default changes and the second device changes, which stay unreported here
  // because it is null.
  return Internal::RegisterEndpointChanges<DefaultChangeSubscription>(
      {std::move(callback), nullptr});
}

void ChangeDefaultDevice(AudioDeviceDirection direction, AudioDeviceRole role,
                         const std::string& id) {
  // A failed query gives an empty id, which differs from a real one, so the change is still
  // attempted.
  if (id == QueryDefaultDeviceId(direction, role)) {
    return;
  }
  ComPtr<IUnknown> policy;
  const HRESULT created = CoCreateInstance(Internal::kPolicyConfigClassId, nullptr, CLSCTX_ALL,
                                           Internal::kPolicyConfigId, policy.ReceiveVoid());
  if (FAILED(created) || !policy) {
    throw operation_not_supported_error("CoCreateInstance(PolicyConfig)", created);
  }
  // Only this role changes; the multimedia role is never set.
  const std::wstring wideId = Utf8ToWide(id);
  // The direction is not passed on: it serves only the comparison above, and the id alone settles
  // which endpoint is set.
  const HRESULT changed =
      Internal::SetDefaultEndpoint(*policy.Get(), wideId.c_str(), Internal::ToRole(role));
  if (FAILED(changed)) {
    throw device_not_available_error("IPolicyConfig::SetDefaultEndpoint", changed);
  }
}

}  // namespace Velquist::Audio
