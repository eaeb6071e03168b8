// The one seam between the stand-in's COM objects and an audio system. The
// COM objects are thin: each call turns into one call here, with UTF-8 ids.
// Implementations: the simulated system (simaudio/) and a PulseAudio server
// (pulse/); one is chosen at start-up by SelectBackend().
//
// Notification contract for implementations: callbacks run on a thread of
// the backend's own, never on the caller's, and never while a lock is held
// that the Register/Unregister calls take. A registered object keeps one
// reference held by the backend until it is unregistered (and, for a delivery
// already under way, until that delivery ends). NotificationDispatcher
// implements exactly this, on a thread of its own or on the backend's thread
// that reads the changes.
#pragma once

#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Standin {

// What an endpoint is, as of the moment of the call.
struct EndpointFacts {
  EDataFlow flow = eRender;
  DWORD state = DEVICE_STATE_ACTIVE;
  std::optional<std::string> friendlyName;   // PKEY_Device_FriendlyName
  std::optional<std::string> interfaceName;  // PKEY_DeviceInterface_FriendlyName
  std::optional<std::string> description;    // PKEY_Device_DeviceDesc
  bool offersPropertyStore = true;
};

struct VolumeState {
  bool muted = false;
  float level = 1.0f;  // scalar, 0..1
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // CoCreateInstance of the device enumerator; false: no enumerator is given.
  virtual bool CreateEnumerator() = 0;
  // Ids of the flow (eAll: both) whose state is in the mask, in the system's order.
  virtual std::vector<std::string> EndpointIds(EDataFlow flow, DWORD stateMask) = 0;
  // IMMDeviceEnumerator::GetDevice: true when the id names an endpoint.
  virtual bool OpenEndpoint(const std::string& id) = 0;
  // nullopt when no endpoint has the id (any more).
  virtual std::optional<EndpointFacts> Facts(const std::string& id) = 0;
  // IMMDevice::Activate of the endpoint-volume interface: S_OK with a number
  // for this activation in `activation`, or the failure Activate returns.
  virtual HRESULT ActivateEndpointVolume(const std::string& id, std::uint64_t& activation) = 0;
  // Whether an interface of that activation still reaches its endpoint. Once
  // it answers false it never answers true again for that activation.
  // Backends whose interfaces never go stale keep this.
  virtual bool ActivationAlive(const std::string& /*id*/, std::uint64_t /*activation*/) {
    return true;
  }

  // nullopt when the endpoint is gone.
  virtual std::optional<VolumeState> Volume(const std::string& id) = 0;
  // S_OK when changed (and notified), S_FALSE when it already had the value.
  virtual HRESULT SetMute(const std::string& id, bool muted, const GUID& eventContext) = 0;
  virtual HRESULT SetLevel(const std::string& id, float level, const GUID& eventContext) = 0;

  // nullopt when no endpoint holds the role.
  virtual std::optional<std::string> DefaultEndpoint(EDataFlow flow, ERole role) = 0;
  // The policy-configuration call: the endpoint becomes the default of its
  // flow for this one role.
  virtual HRESULT SetDefaultEndpoint(const std::string& id, ERole role) = 0;

  virtual HRESULT RegisterVolumeCallback(const std::string& id,
                                         IAudioEndpointVolumeCallback* callback) = 0;
  virtual HRESULT UnregisterVolumeCallback(const std::string& id,
                                           IAudioEndpointVolumeCallback* callback) = 0;
  virtual HRESULT RegisterEndpointClient(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointClient(IMMNotificationClient* client) = 0;

  // The plug-in has sent its registration to the host (on the host link's
  // thread). The simulated system starts its scenario's timeline here.
  virtual void HostLinkRegistered() {}
  // The host link has ended: nothing more is played toward it.
  virtual void HostLinkClosed() {}
};

// The backend chosen for this process (by environment); brought up on first
// use, it lives until the process ends.
AudioBackend& ActiveBackend();

}  // namespace Standin
