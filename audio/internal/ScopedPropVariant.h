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
  ScopedPropVariant() noexcept { PropVariantInit(&value); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
  ~ScopedPropVariant() { Reset(); }

  void Reset() noexcept {
    if (value.vt != VT_EMPTY) {
      PropVariantClear(&value);
    }
  }
  // Out-parameter for IPropertyStore::GetValue; clears the current value first.
  PROPVARIANT* Receive() noexcept {
    Reset();
    return &value;
  }

  const PROPVARIANT& Get() const noexcept { return value; }
  // A non-null UTF-16 string value.
  bool HoldsString() const noexcept { return value.vt == VT_LPWSTR && value.pwszVal != nullptr; }

 private:
  PROPVARIANT value;
};

}  // namespace Velquist::Audio::Internal
