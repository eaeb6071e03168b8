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
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/PcmSound.h"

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
  float level = 1.0f;  // scalar, 0..1: the loudest channel, clamped to 1
  // Each channel's scalar, in the system's channel order; empty for one
  // channel at `level`. Above 1 where the system amplifies (PulseAudio's
  // 150 % is 1.5), which Windows' scalars never are.
  std::vector<float> channels;
};

// One program's session on an endpoint, as of the moment of the call.
struct SessionFacts {
  std::string instanceId;       // GetSessionInstanceIdentifier, unique per session
  std::uint32_t processId = 0;  // 0: the system sounds session
  // The session's own program, e.g. "/usr/bin/voicechat"; empty when it names
  // none. Process ids are no key for it: sandboxes give many programs one.
  std::string executablePath;
  std::string displayName;  // often empty, as on Windows
  AudioSessionState state = AudioSessionStateActive;
  bool muted = false;
  float level = 1.0f;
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
  // One channel's scalar, 0 and up: E_INVALIDARG for a channel the endpoint
  // lacks or a level it cannot take. S_OK when changed (and notified),
  // S_FALSE when it already had the value.
  virtual HRESULT SetChannelLevel(const std::string& id, UINT channel, float level,
                                  const GUID& eventContext) = 0;

  // nullopt when no endpoint holds the role.
  virtual std::optional<std::string> DefaultEndpoint(EDataFlow flow, ERole role) = 0;
  // The policy-configuration call: the endpoint becomes the default of its
  // flow for this one role.
  virtual HRESULT SetDefaultEndpoint(const std::string& id, ERole role) = 0;
  // Whether eCommunications can name another endpoint than eConsole. A
  // system without that role answers every role with its one default.
  virtual bool HasCommunicationsRole() const { return true; }

  virtual HRESULT RegisterVolumeCallback(const std::string& id,
                                         IAudioEndpointVolumeCallback* callback) = 0;
  virtual HRESULT UnregisterVolumeCallback(const std::string& id,
                                           IAudioEndpointVolumeCallback* callback) = 0;
  virtual HRESULT RegisterEndpointClient(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointClient(IMMNotificationClient* client) = 0;

  // ---- Audio sessions. Backends without sessions keep these: an endpoint
  // with no session, whose registrations are accepted and hear nothing.
  // The sessions of the endpoint that have not expired, in creation order;
  // nullopt while the server cannot give them (stalled, lost), which is no
  // empty list.
  virtual std::optional<std::vector<SessionFacts>> Sessions(const std::string& /*endpointId*/) {
    return std::vector<SessionFacts>{};
  }
  // Whether the server answers for its sessions now. While it does not, a
  // session that Session() does not find is unknown, not expired.
  virtual bool SessionsKnown() { return true; }
  // nullopt once the session has expired (or never was), or while the server
  // cannot say (see SessionsKnown).
  virtual std::optional<SessionFacts> Session(const std::string& /*endpointId*/,
                                              const std::string& /*instanceId*/) {
    return std::nullopt;
  }
  // S_OK when changed (and notified), S_FALSE when it already had the value,
  // AUDCLNT_E_DEVICE_INVALIDATED once the session has expired.
  virtual HRESULT SetSessionMute(const std::string& /*endpointId*/,
                                 const std::string& /*instanceId*/, bool /*muted*/,
                                 const GUID& /*eventContext*/) {
    return AUDCLNT_E_DEVICE_INVALIDATED;
  }
  // IAudioSessionManager2::GetSessionEnumerator was called on the endpoint:
  // as on Windows, new sessions are reported only from then on.
  virtual void SessionEnumeratorRequested(const std::string& /*endpointId*/) {}
  // Implementations keep a reference while registered, as for volume callbacks.
  virtual HRESULT RegisterSessionNotification(const std::string& /*endpointId*/,
                                              IAudioSessionNotification* /*notification*/) {
    return S_OK;
  }
  virtual HRESULT UnregisterSessionNotification(const std::string& /*endpointId*/,
                                                IAudioSessionNotification* /*notification*/) {
    return S_OK;
  }
  virtual HRESULT RegisterSessionEvents(const std::string& /*endpointId*/,
                                        const std::string& /*instanceId*/,
                                        IAudioSessionEvents* /*events*/) {
    return S_OK;
  }
  virtual HRESULT UnregisterSessionEvents(const std::string& /*endpointId*/,
                                          const std::string& /*instanceId*/,
                                          IAudioSessionEvents* /*events*/) {
    return S_OK;
  }
  // The executable's full path of a running process, e.g. "/usr/bin/voicechat";
  // nullopt when no such process is known.
  virtual std::optional<std::string> ProcessImagePath(std::uint32_t /*processId*/) {
    return std::nullopt;
  }

  // The plug-in has sent its registration to the host (on the host link's
  // thread). The simulated system starts its scenario's timeline here.
  virtual void HostLinkRegistered() {}
  // The host link has ended: nothing more is played toward it.
  virtual void HostLinkClosed() {}

  // Plays `sound` on the default output and returns at once, stopping the
  // sound that plays; false when it cannot start. A failure found later is
  // a line of the diagnostic log (runtime/DiagnosticLines.h). Called on the
  // caller's thread (the plug-in's I/O thread). The simulated system has no
  // loudspeaker: its sounds are only the requests that PlaySoundW records.
  virtual bool PlaySound(Standin::PcmSound /*sound*/) { return true; }
  // Stops the sound that plays, if any.
  virtual void StopSound() {}
};

// The backend chosen for this process (by environment); brought up on first
// use, it lives until the process ends.
AudioBackend& ActiveBackend();

}  // namespace Standin
