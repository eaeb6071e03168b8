// Reference counting and QueryInterface for the stand-in's COM objects. An
// object may answer several interfaces, as a Windows session control answers
// for its control and its volume; IUnknown gives the first of them.
//
//   class Thing final : public ComObject<IMMDevice> { ... };
//   IMMDevice* device = new Thing(...);  // count 1, owned by the caller
//   device->Release();                   // frees it
//
//   class Both final : public ComObject<IAudioSessionControl2, ISimpleAudioVolume> {
//     HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
//       return AnswerQueryInterface(riid, ppvObject,
//           {{kIidIAudioSessionControl2, static_cast<IAudioSessionControl2*>(this)},
//            {kIidISimpleAudioVolume, static_cast<ISimpleAudioVolume*>(this)}});
//     } ...
//   };
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>

#include "runtime/KnownGuids.h"

namespace Standin {

template <class Interface, class... MoreInterfaces>
class ComObject : public Interface, public MoreInterfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // One count for the object, whichever of its interfaces is called.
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

  // An interface id the object answers, and the object seen as that interface.
  struct Answer {
    const IID& iid;
    void* object;
  };

  // IUnknown and the object's own interface give the object itself.
  HRESULT AnswerQueryInterface(REFIID riid, void** ppvObject, REFIID ownIid) {
    return AnswerQueryInterface(riid, ppvObject, {{ownIid, static_cast<Interface*>(this)}});
  }

  // IUnknown gives the object as its first interface, each of `answers` as
  // the interface it names; any other id is refused.
  HRESULT AnswerQueryInterface(REFIID riid, void** ppvObject,
                               std::initializer_list<Answer> answers) {
    if (ppvObject == nullptr) {
      return E_POINTER;
    }
    *ppvObject = riid == kIidIUnknown ? static_cast<Interface*>(this) : nullptr;
    for (const Answer& answer : answers) {
      if (*ppvObject == nullptr && riid == answer.iid) {
        *ppvObject = answer.object;
      }
    }
    if (*ppvObject == nullptr) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> references{1};
};

}  // namespace Standin
