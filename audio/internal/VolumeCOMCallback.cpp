#include "audio/internal/VolumeCOMCallback.h"

#include <utility>

#include "audio/internal/NotificationGuard.h"

namespace Velquist::Audio {

VolumeCOMCallback::VolumeCOMCallback(MuteChangeCallback callback)
    : callback_(std::move(callback)) {}

HRESULT STDMETHODCALLTYPE VolumeCOMCallback::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) {
  if (data == nullptr) {
    return E_POINTER;
  }
  const bool isMuted = data->bMuted != FALSE;
  Internal::CallWithoutThrowing([&] { callback_(isMuted); });
  return S_OK;
}

}  // namespace Velquist::Audio
