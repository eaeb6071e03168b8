// Linux stand-in for the audio-session API: the sessions that programs hold
// on an endpoint, their mute flag and level, and the objects told of new
// sessions and of a session's changes. Method order in each interface is that
// of Windows. ISimpleAudioVolume belongs to the audio-client header on
// Windows, which this one includes there.
#pragma once

#include <windows.h>

enum AudioSessionState {
  AudioSessionStateInactive = 0,
  AudioSessionStateActive = 1,
  AudioSessionStateExpired = 2
};

enum AudioSessionDisconnectReason {
  DisconnectReasonDeviceRemoval = 0,
  DisconnectReasonServerShutdown = 1,
  DisconnectReasonFormatChanged = 2,
  DisconnectReasonSessionLogoff = 3,
  DisconnectReasonSessionDisconnected = 4,
  DisconnectReasonExclusiveModeOverride = 5
};

enum AUDIO_DUCKING_OPTIONS { AUDIO_DUCKING_OPTIONS_DEFAULT = 0 };

// AUDCLNT_E_DEVICE_INVALIDATED: the session's endpoint, or the session
// itself, is gone.
#define AUDCLNT_E_DEVICE_INVALIDATED ((HRESULT)0x88890004)

// A session's master level and mute flag.
struct ISimpleAudioVolume : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetMasterVolume(float fLevel, LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMasterVolume(float* pfLevel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMute(BOOL bMute, LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMute(BOOL* pbMute) = 0;
};

// Called on the platform's notification thread, never on the registering one.
struct IAudioSessionEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR NewDisplayName,
                                                         LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR NewIconPath,
                                                      LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float NewVolume, BOOL NewMute,
                                                          LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD ChannelCount,
                                                           float NewChannelVolumeArray[],
                                                           DWORD ChangedChannel,
                                                           LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID NewGroupingParam,
                                                           LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState NewState) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  OnSessionDisconnected(AudioSessionDisconnectReason DisconnectReason) = 0;
};

struct IAudioSessionControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* pRetVal) = 0;
  // The strings come from CoTaskMemAlloc; the caller frees them.
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR Value, LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR Value, LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID Override, LPCGUID EventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  RegisterAudioSessionNotification(IAudioSessionEvents* NewNotifications) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  UnregisterAudioSessionNotification(IAudioSessionEvents* NewNotifications) = 0;
};

struct IAudioSessionControl2 : public IAudioSessionControl {
  virtual HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* pRetVal) = 0;
  // Unique to this session (and this instance of its program).
  virtual HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* pRetVal) = 0;
  // S_OK for the system sounds session, S_FALSE for every other.
  virtual HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL optOut) = 0;
};

struct IAudioSessionEnumerator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(int* SessionCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSession(int SessionCount,
                                               IAudioSessionControl** Session) = 0;
};

// Called on the platform's notification thread, never on the registering
// one, with a session control that the callee may keep (AddRef).
struct IAudioSessionNotification : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* NewSession) = 0;
};

struct IAudioVolumeDuckNotification : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnVolumeDuckNotification(LPCWSTR sessionID,
                                                             UINT32 countCommunicationSessions) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnVolumeUnduckNotification(LPCWSTR sessionID) = 0;
};

struct IAudioSessionManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAudioSessionControl(
      LPCGUID AudioSessionGuid, DWORD StreamFlags, IAudioSessionControl** SessionControl) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID AudioSessionGuid,
                                                         DWORD StreamFlags,
                                                         ISimpleAudioVolume** AudioVolume) = 0;
};

// Activated on an endpoint (IMMDevice::Activate). Notifications of new
// sessions arrive only after GetSessionEnumerator has been called once.
struct IAudioSessionManager2 : public IAudioSessionManager {
  virtual HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** SessionEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  RegisterSessionNotification(IAudioSessionNotification* SessionNotification) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  UnregisterSessionNotification(IAudioSessionNotification* SessionNotification) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  RegisterDuckNotification(LPCWSTR sessionID, IAudioVolumeDuckNotification* duckNotification) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  UnregisterDuckNotification(IAudioVolumeDuckNotification* duckNotification) = 0;
};
