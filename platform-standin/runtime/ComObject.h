// Reference counting and QueryInterface for the stand-in's COM objects.
//
//   class Thing final : public ComObject<IMMDevice> { ... };
//   IMMDevice* device = new Thing(...);  // count 1, owned by the caller
//   device->Release();                   // frees it
#pragma once

#include <windows.h>

#include <atomic>

#include "runtime/KnownGuids.h"

namespace Standin {

template <class Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override {
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // IUnknown and the object's own interface give the object itself.
  HRESULT AnswerQueryInterface(REFIID riid, void** ppvObject, REFIID ownIid) {
    if (ppvObject == nullptr) {
      return E_POINTER;
    }
    if (riid == kIidIUnknown || riid == ownIid) {
      *ppvObject = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references{1};
};

}  // namespace Standin
