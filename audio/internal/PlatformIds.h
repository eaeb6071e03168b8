// The class, interface and property identifiers the layer passes to the
// platform. They are our own constants so that nothing depends on how the
// platform headers declare theirs (INITGUID, import libraries, __uuidof).
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

namespace Velquist::Audio::Internal {

inline constexpr GUID kMMDeviceEnumeratorClassId = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
inline constexpr GUID kMMDeviceEnumeratorId = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
inline constexpr GUID kAudioEndpointVolumeId = {
    0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
inline constexpr GUID kAudioEndpointVolumeCallbackId = {
    0x657804FA, 0xD6AD, 0x4496, {0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F, 0x89}};
inline constexpr GUID kMMNotificationClientId = {
    0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
inline constexpr GUID kUnknownId = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The audio policy-configuration class and the interface we ask it for.
inline constexpr GUID kPolicyConfigClassId = {
    0x294935CE, 0xF637, 0x4E7C, {0xA4, 0x1B, 0xAB, 0x25, 0x54, 0x60, 0xB8, 0x62}};
inline constexpr GUID kPolicyConfigId = {
    0x568B9108, 0x44BF, 0x40B4, {0x90, 0x06, 0x86, 0xAF, 0xE5, 0xB5, 0xA6, 0x20}};

// The endpoint's full friendly name, e.g. "Microphone (USB Audio)".
inline constexpr PROPERTYKEY kDeviceFriendlyNameKey = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
// The endpoint's own description, e.g. "Microphone".
inline constexpr PROPERTYKEY kDeviceDescriptionKey = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
// The adapter's friendly name, e.g. "USB Audio".
inline constexpr PROPERTYKEY kInterfaceFriendlyNameKey = {
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};

// AUDCLNT_E_DEVICE_INVALIDATED: the interface's endpoint has left the active
// state since the interface was activated; it stays dead for good.
inline constexpr HRESULT kDeviceInvalidated = static_cast<HRESULT>(0x88890004u);

// Field-wise comparison, independent of the platform's own GUID operators.
inline bool SameGuid(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace Velquist::Audio::Internal
