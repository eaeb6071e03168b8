#include "audio/AudioDevices.h"

#include <windows.h>
#include <mmdeviceapi.h>

#include <string>

#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/PlatformConversions.h"
#include "audio/internal/PlatformIds.h"
#include "audio/internal/ScopedCoMem.h"
#include "audio/internal/ScopedPropVariant.h"

namespace Velquist::Audio {

using Internal::ComPtr;
using Internal::ScopedCoMem;
using Internal::ScopedPropVariant;

namespace {

constexpr DWORD kEveryDeviceState = DEVICE_STATEMASK_ALL;  // active, disabled, absent, unplugged

// The text of a string property, "" when it is missing.
std::string StringOrEmpty(const ScopedPropVariant& value) {
  return value.HoldsString() ? WideToUtf8(value.Get().pwszVal) : std::string();
}

// The endpoint's state, or the HRESULT of the failed query.
HRESULT ReadStatus(IMMDevice& device, AudioDeviceStatus& status) {
  DWORD state = 0;
  const HRESULT result = device.GetState(&state);
  if (SUCCEEDED(result)) {
    status = Internal::ToDeviceStatus(state);
  }
  return result;
}

}  // namespace

AudioDeviceMap ListAudioDevices(AudioDeviceDirection direction) {
  AudioDeviceMap devices;
  // Without an enumerator, a collection or a count the list is empty.
  ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
  if (!enumerator) {
    return devices;
  }
  ComPtr<IMMDeviceCollection> collection;
  if (FAILED(enumerator->EnumAudioEndpoints(Internal::ToDataFlow(direction), kEveryDeviceState,
                                            collection.Receive())) ||
      !collection) {
    return devices;
  }
  UINT count = 0;
  if (FAILED(collection->GetCount(&count))) {
    return devices;
  }

  for (UINT index = 0; index < count; ++index) {
    ComPtr<IMMDevice> device;
    if (FAILED(collection->Item(index, device.Receive())) || !device) {
      continue;
    }
    ScopedCoMem<WCHAR> wideId;
    if (FAILED(device->GetId(wideId.Receive())) || !wideId) {
      continue;
    }
    const std::string id = WideToUtf8(wideId.Get());

    ComPtr<IPropertyStore> properties;
    if (FAILED(device->OpenPropertyStore(STGM_READ, properties.Receive())) || !properties) {
      continue;
    }
    ScopedPropVariant friendlyName;
    ScopedPropVariant interfaceName;
    ScopedPropVariant description;
    // A failed read leaves the value empty, which the checks below treat as
    // a missing name.
    if (FAILED(properties->GetValue(Internal::kDeviceFriendlyNameKey, friendlyName.Receive())) ||
        !friendlyName.HoldsString()) {
      continue;
    }
    if (FAILED(
            properties->GetValue(Internal::kInterfaceFriendlyNameKey, interfaceName.Receive()))) {
      interfaceName.Reset();
    }
    if (FAILED(properties->GetValue(Internal::kDeviceDescriptionKey, description.Receive()))) {
      description.Reset();
    }

    AudioDeviceRecord record;
    record.id = id;
    record.interfaceName = StringOrEmpty(interfaceName);
    record.endpointName = StringOrEmpty(description);
    record.displayName = StringOrEmpty(friendlyName);
    record.direction = direction;
    // A failed state query lists the endpoint as DevicePresentNoConnection:
    // it exists, but nothing says it is usable.
    AudioDeviceStatus status = AudioDeviceStatus::DevicePresentNoConnection;
    ReadStatus(*device.Get(), status);
    record.state = status;
    // A repeated id: the later endpoint wins.
    devices.insert_or_assign(id, std::move(record));
  }
  return devices;
}

AudioDeviceStatus QueryDeviceStatus(const std::string& id) {
  ComPtr<IMMDevice> device = LookupDevice(id);
  AudioDeviceStatus status = AudioDeviceStatus::DevicePresentNoConnection;
  const HRESULT result = ReadStatus(*device.Get(), status);
  if (FAILED(result)) {
    throw device_not_available_error("IMMDevice::GetState", result);
  }
  return status;
}

}  // namespace Velquist::Audio
