// ComPtr<T>: owns one COM reference to a T (any interface derived from IUnknown).
//
//   ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
//   ComPtr<IMMDevice> device;
//   enumerator->GetDevice(wideId.c_str(), device.Receive());
//   if (!device) { ... }       // the platform gave nothing
//   return device;             // the reference moves to the caller
//
// Copying adds a reference, destruction or Reset() releases it.
//
// Ours rather than WRL's Microsoft::WRL::ComPtr: the layer's one source also
// builds against the stand-in on Linux, where no WRL header exists, and the
// mingw-w64 build would otherwise depend on how complete its WRL headers are.
// It has only what the layer uses: Receive() and ReceiveVoid() stand in for
// WRL's ReleaseAndGetAddressOf() for out-parameters.
#pragma once

#include <windows.h>

#include <utility>

namespace Velquist::Audio::Internal {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a reference of its own to `pointer` (AddRef); Attach() adopts one instead.
  explicit ComPtr(T* pointer) : pointer_(pointer) {
    if (pointer_ != nullptr) {
      pointer_->AddRef();
    }
  }
  ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Adopts a reference the caller already owns.
  void Attach(T* pointer) noexcept {
    Reset();
    pointer_ = pointer;
  }
  void Reset() noexcept {
    if (T* old = std::exchange(pointer_, nullptr)) {
      old->Release();
    }
  }

  // Out-parameter for a call that hands out a new reference; releases the
  // current one first so that nothing leaks when the object is reused.
  T** Receive() noexcept {
    Reset();
    return &pointer_;
  }
  // The same for calls typed void** (CoCreateInstance, Activate).
  void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

  T* Get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

}  // namespace Velquist::Audio::Internal
