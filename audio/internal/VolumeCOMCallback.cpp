/*
 * Turns a platform volume notification into a VolumeState and hands it to the stored callback
 * through the exception guard.
 */
#include "audio/internal/VolumeCOMCallback.h"

#include <algorithm>
#include <utility>

#include "audio/internal/NotificationGuard.h"

namespace Velquist::Audio {

VolumeCOMCallback::VolumeCOMCallback(VolumeChangeCallback callback)
    : callback_(std::move(callback)) {}

HRESULT STDMETHODCALLTYPE VolumeCOMCallback::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) {
  if (data == nullptr) {
    return E_POINTER;
  }
  VolumeState state;
  state.isMuted = data->bMuted != FALSE;
  // Keeps the reported level within 0 to 1: 1.2 becomes 1.
  state.level = std::clamp(data->fMasterVolume, 0.0f, 1.0f);
  Internal::CallWithoutThrowing("A volume notification", [&] { callback_(state); });
  return S_OK;
}

}  // namespace Velquist::Audio
