// Our directions, roles and states against the platform's data flows, roles
// and device-state values.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio::Internal {

// Output gives eRender; every other value eCapture.
inline EDataFlow ToDataFlow(AudioDeviceDirection direction) {
  return direction == AudioDeviceDirection::Output ? eRender : eCapture;
}

// Default gives eConsole; every other value eCommunications (eMultimedia has no
// counterpart of ours).
inline ERole ToRole(AudioDeviceRole role) {
  return role == AudioDeviceRole::Default ? eConsole : eCommunications;
}

// Compares the whole value, not single bits: 1, 4 and 2 have names of their
// own, 8 (unplugged) and everything else is "present, no connection".
inline AudioDeviceStatus ToDeviceStatus(DWORD state) {
  switch (state) {
    case DEVICE_STATE_ACTIVE:
      return AudioDeviceStatus::Connected;
    case DEVICE_STATE_NOTPRESENT:
      return AudioDeviceStatus::DeviceNotPresent;
    case DEVICE_STATE_DISABLED:
      return AudioDeviceStatus::DeviceDisabled;
    default:
      return AudioDeviceStatus::DevicePresentNoConnection;
  }
}

}  // namespace Velquist::Audio::Internal
