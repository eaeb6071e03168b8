// PlatformRegistration: one registration of a callback object on the platform
// object that reports to it (an enumerator, a volume interface), undone when
// the registration is destroyed. It is the concrete form of the layer's
// public subscription classes.
//
//   std::unique_ptr<VolumeChangeSubscription> subscription =
//       std::make_unique<PlatformRegistration<VolumeChangeSubscription,
//                                             IAudioEndpointVolume, VolumeCOMCallback>>(
//           volume, notifier, &IAudioEndpointVolume::UnregisterControlChangeNotify);
#pragma once

#include <windows.h>

#include <utility>

#include "audio/internal/ComPtr.h"

namespace Velquist::Audio::Internal {

template <typename Subscription, typename Source, typename Notifier>
class PlatformRegistration final : public Subscription {
 public:
  using Unregister =
      HRESULT (STDMETHODCALLTYPE Source::*)(typename Notifier::InterfaceType* notifier);

  // `notifier` is already registered on `source`.
  PlatformRegistration(ComPtr<Source> source, ComPtr<Notifier> notifier, Unregister unregister)
      : source_(std::move(source)), notifier_(std::move(notifier)), unregister_(unregister) {}
  PlatformRegistration(const PlatformRegistration&) = delete;
  PlatformRegistration& operator=(const PlatformRegistration&) = delete;

  // The platform does not wait for a callback already running; it keeps its
  // own reference to the notifier until that callback has returned. The
  // result is not examined: nothing is left to do about a refusal.
  ~PlatformRegistration() override {
    ((*source_.Get()).*unregister_)(notifier_.Get());
    source_.Reset();
    notifier_.Reset();
  }

 private:
  ComPtr<Source> source_;
  ComPtr<Notifier> notifier_;
  const Unregister unregister_;
};

}  // namespace Velquist::Audio::Internal
