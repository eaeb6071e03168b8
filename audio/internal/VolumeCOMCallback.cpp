#include "audio/internal/VolumeCOMCallback.h"

#include <utility>

#include "audio/internal/NotificationGuard.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio {

VolumeCOMCallback::VolumeCOMCallback(MuteChangeCallback callback)
    : callback_(std::move(callback)) {}

HRESULT STDMETHODCALLTYPE VolumeCOMCallback::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  if (Internal::SameGuid(iid, Internal::kUnknownId) ||
      Internal::SameGuid(iid, Internal::kAudioEndpointVolumeCallbackId)) {
    *object = static_cast<IAudioEndpointVolumeCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE VolumeCOMCallback::AddRef() {
  return referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE VolumeCOMCallback::Release() {
  // acq_rel: the thread that frees the object must see every other thread's
  // last use of it.
  const std::uint32_t remaining = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) {
    delete this;
  }
  return remaining;
}

HRESULT STDMETHODCALLTYPE VolumeCOMCallback::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) {
  if (data == nullptr) {
    return E_POINTER;
  }
  const bool isMuted = data->bMuted != FALSE;
  Internal::CallWithoutThrowing([&] { callback_(isMuted); });
  return S_OK;
}

}  // namespace Velquist::Audio
