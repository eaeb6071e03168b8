// ScopedCoMem<T>: owns one block from the COM task allocator, such as the
// identifier string that IMMDevice::GetId hands out.
//
//   ScopedCoMem<WCHAR> id;
//   if (SUCCEEDED(device->GetId(id.Receive())) && id) {
//     return WideToUtf8(id.Get());
//   }                            // CoTaskMemFree runs when `id` goes
#pragma once

#include <windows.h>

namespace Velquist::Audio::Internal {

template <typename T>
class ScopedCoMem {
 public:
  ScopedCoMem() = default;
  ScopedCoMem(const ScopedCoMem&) = delete;
  ScopedCoMem& operator=(const ScopedCoMem&) = delete;
  ~ScopedCoMem() { Reset(); }

  void Reset() noexcept {
    if (memory != nullptr) {
      CoTaskMemFree(memory);
      memory = nullptr;
    }
  }
  // Out-parameter; frees the current block first.
  T** Receive() noexcept {
    Reset();
    return &memory;
  }

  T* Get() const noexcept { return memory; }
  explicit operator bool() const noexcept { return memory != nullptr; }

 private:
  T* memory = nullptr;
};

}  // namespace Velquist::Audio::Internal
