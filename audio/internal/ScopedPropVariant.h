// ScopedPropVariant: owns one PROPVARIANT and clears it (which frees a string
// value through the COM task allocator) on Reset() and destruction.
//
//   ScopedPropVariant name;
//   store->GetValue(kDeviceFriendlyNameKey, name.Receive());
//   if (name.HoldsString()) {
//     record.displayName = WideToUtf8(name.Get().pwszVal);
//   }
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

namespace Velquist::Audio::Internal {

class ScopedPropVariant {
 public:
  ScopedPropVariant() noexcept { PropVariantInit(&value_); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
  ~ScopedPropVariant() { Reset(); }

  void Reset() noexcept {
    if (value_.vt != VT_EMPTY) {
      PropVariantClear(&value_);
    }
  }
  // Out-parameter for IPropertyStore::GetValue; clears the current value first.
  PROPVARIANT* Receive() noexcept {
    Reset();
    return &value_;
  }

  const PROPVARIANT& Get() const noexcept { return value_; }
  // A non-null UTF-16 string value.
  bool HoldsString() const noexcept { return value_.vt == VT_LPWSTR && value_.pwszVal != nullptr; }

 private:
  PROPVARIANT value_;
};

}  // namespace Velquist::Audio::Internal
