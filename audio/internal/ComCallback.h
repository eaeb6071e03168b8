// ComCallback<Interface, kInterfaceId>: the IUnknown half of an object we hand
// to the platform, which calls us back through `Interface`. It counts
// references atomically, answers QueryInterface for IUnknown and
// kInterfaceId, and deletes the object when the last reference goes.
//
//   class MyCallback final : public ComCallback<IFooCallback, kFooCallbackId> {
//     // only IFooCallback's own methods here
//   };
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio::Internal {

template <typename Interface, const GUID& kInterfaceId>
class ComCallback : public Interface {
 public:
  using InterfaceType = Interface;

  ComCallback(const ComCallback&) = delete;
  ComCallback& operator=(const ComCallback&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (SameGuid(iid, kUnknownId) || SameGuid(iid, kInterfaceId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override {
    return referenceCount.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  ULONG STDMETHODCALLTYPE Release() override {
    // acq_rel: the thread that frees the object must see every other thread's
    // last use of it.
    const std::uint32_t remaining = referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
      delete this;
    }
    return remaining;
  }

 protected:
  // Starts with no reference; wrap the new object in a ComPtr at once.
  ComCallback() = default;
  // Only Release deletes; the platform's interfaces have no virtual
  // destructor, so this class supplies one.
  virtual ~ComCallback() = default;

 private:
  // Changed by the subscriber's thread and the platform's threads alike.
  std::atomic<std::uint32_t> referenceCount{0};
};

}  // namespace Velquist::Audio::Internal
