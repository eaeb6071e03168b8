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

// A failed state query leaves 0, which maps to DevicePresentNoConnection:
// the endpoint exists, but nothing says it is usable.
AudioDeviceStatus ReadStatus(IMMDevice& device) {
  DWORD state = 0;
  device.GetState(&state);
  return Internal::ToDeviceStatus(state);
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
  enumerator->EnumAudioEndpoints(Internal::ToDataFlow(direction), kEveryDeviceState,
                                 collection.Receive());
  if (!collection) {
    return devices;
  }
  UINT count = 0;
  if (FAILED(collection->GetCount(&count))) {
    return devices;
  }

  for (UINT index = 0; index < count; ++index) {
    ComPtr<IMMDevice> device;
    collection->Item(index, device.Receive());
    if (!device) {
      continue;
    }
    ScopedCoMem<WCHAR> wideId;
    device->GetId(wideId.Receive());
    if (!wideId) {
      continue;
    }
    const std::string id = WideToUtf8(wideId.Get());

    ComPtr<IPropertyStore> properties;
    device->OpenPropertyStore(STGM_READ, properties.Receive());
    if (!properties) {
      continue;
    }
    ScopedPropVariant friendlyName;
    ScopedPropVariant interfaceName;
    ScopedPropVariant description;
    properties->GetValue(Internal::kDeviceFriendlyNameKey, friendlyName.Receive());
    properties->GetValue(Internal::kInterfaceFriendlyNameKey, interfaceName.Receive());
    properties->GetValue(Internal::kDeviceDescriptionKey, description.Receive());
    if (!friendlyName.HoldsString()) {
      continue;
    }

    AudioDeviceRecord record;
    record.id = id;
    record.interfaceName = StringOrEmpty(interfaceName);
    record.endpointName = StringOrEmpty(description);
    record.displayName = StringOrEmpty(friendlyName);
    record.direction = direction;
    record.state = ReadStatus(*device.Get());
    // A repeated id: the later endpoint wins.
    devices.insert_or_assign(id, std::move(record));
  }
  return devices;
}

AudioDeviceStatus QueryDeviceStatus(const std::string& id) {
  ComPtr<IMMDevice> device = LookupDevice(id);
  return ReadStatus(*device.Get());
}

}  // namespace Velquist::Audio
