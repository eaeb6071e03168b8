// Failure switches for the stand-in's platform operations, one per
// operation that the audio layer calls: while a switch holds an error, the
// operation returns that error at once (its out-pointer null) and does
// nothing else. Tests reach them through the simulated system's
// SetOperationFailure; the simulator's Reset() clears them all.
// Thread-safe: any thread may set or read a switch at any time.
//
//   SetInjectedFailure(PlatformOperation::GetMute, E_OUTOFMEMORY);
//   ... every IAudioEndpointVolume::GetMute now returns E_OUTOFMEMORY ...
//   SetInjectedFailure(PlatformOperation::GetMute, S_OK);  // works again
#pragma once

#include <windows.h>

namespace Standin {

enum class PlatformOperation {
  CoCreateInstance,  // the device enumerator and the policy-configuration object
  EnumAudioEndpoints,
  CollectionGetCount,
  CollectionItem,
  GetDefaultAudioEndpoint,
  GetDevice,
  RegisterEndpointNotificationCallback,
  DeviceActivate,
  DeviceOpenPropertyStore,
  DeviceGetId,
  DeviceGetState,
  PropertyStoreGetValue,
  GetMute,
  SetMute,
  GetMasterVolumeLevelScalar,
  SetMasterVolumeLevelScalar,
  GetChannelCount,
  SetChannelVolumeLevelScalar,
  RegisterControlChangeNotify,
  SetDefaultEndpoint,
  GetSessionEnumerator,  // IAudioSessionManager2
  RegisterSessionNotification,
  SessionEnumeratorGetSession,
  SessionGetProcessId,  // IAudioSessionControl2
  SessionGetInstanceIdentifier,
  SessionGetIdentifier,
  RegisterAudioSessionNotification,
  SessionGetMute,  // ISimpleAudioVolume
  SessionSetMute,
  QueryFullProcessImageName,
  CoInitializeEx,
  Count  // not an operation
};

// S_OK (or any success code) clears the switch.
void SetInjectedFailure(PlatformOperation operation, HRESULT error);
// The error the operation is to return, or S_OK when it is to work.
HRESULT InjectedFailure(PlatformOperation operation);
void ClearInjectedFailures();

// How an operation starts that takes a pointer which must not be null (an
// object handed in, or a value given out only on success): E_POINTER for a
// null one, otherwise the operation's switch (S_OK when it is to work).
//   if (const HRESULT checked = CheckArgument(pbMute, PlatformOperation::GetMute);
//       FAILED(checked)) {
//     return checked;
//   }
inline HRESULT CheckArgument(const void* argument, PlatformOperation operation) {
  return argument == nullptr ? E_POINTER : InjectedFailure(operation);
}

// How an operation starts that gives out an object or a string through
// `out`: as CheckArgument, but `out` is cleared before the switch is asked,
// so that a failure leaves it null.
//   if (const HRESULT started = StartOperation(ppDevice, PlatformOperation::CollectionItem);
//       FAILED(started)) {
//     return started;
//   }
template <class Out>
HRESULT StartOperation(Out** out, PlatformOperation operation) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  return InjectedFailure(operation);
}

}  // namespace Standin
