// Factories of the stand-in's COM objects. Each returns a new object with one
// reference, owned by the caller. The objects keep nothing but what names
// their endpoint and ask the backend on every call, so an object outlives a
// change of the backend's contents.
#pragma once

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/AudioBackend.h"

namespace Standin {

IMMDeviceEnumerator* NewDeviceEnumerator(AudioBackend& backend);
IMMDeviceCollection* NewDeviceCollection(AudioBackend& backend, std::vector<std::string> ids);
IMMDevice* NewDevice(AudioBackend& backend, std::string id);
// A read-only store of the given string properties.
IPropertyStore* NewPropertyStore(std::vector<std::pair<PROPERTYKEY, std::wstring>> values);
// The interface of one activation; see AudioBackend::ActivationAlive.
IAudioEndpointVolume* NewEndpointVolume(AudioBackend& backend, std::string id,
                                        std::uint64_t activation);
// The session manager activated on an endpoint.
IAudioSessionManager2* NewSessionManager(AudioBackend& backend, std::string endpointId);
// One session's control, which also answers QueryInterface for
// IAudioSessionControl2 and ISimpleAudioVolume. Every call of a session that
// has expired answers AUDCLNT_E_DEVICE_INVALIDATED.
IAudioSessionControl2* NewSessionControl(AudioBackend& backend, std::string endpointId,
                                         std::string instanceId);
// The policy-configuration object: SetDefaultEndpoint in slot 12.
IUnknown* NewPolicyConfig(AudioBackend& backend);

}  // namespace Standin
