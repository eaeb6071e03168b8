// The COM runtime calls: initialisation (which brings up the audio backend),
// object creation for the two classes the stand-in knows, the task allocator
// and PropVariantClear.
#include <windows.h>

#include <cstdlib>

#include "runtime/AudioBackend.h"
#include "runtime/ComObjects.h"
#include "runtime/InjectedFailures.h"
#include "runtime/KnownGuids.h"

namespace {
// Per thread, like Windows: the first call on a thread gives S_OK, later ones S_FALSE.
thread_local int initialisations = 0;
}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID /*pvReserved*/, DWORD /*dwCoInit*/) {
  // Brings the backend up now, so a scenario file that cannot be used ends the
  // process (exit code 1) before the plug-in connects anywhere.
  Standin::ActiveBackend();
  if (const HRESULT injected = Standin::InjectedFailure(Standin::PlatformOperation::CoInitializeEx);
      FAILED(injected)) {
    return injected;  // not initialised, as on Windows
  }
  return initialisations++ == 0 ? S_OK : S_FALSE;
}

extern "C" void WINAPI CoUninitialize(void) {
  if (initialisations > 0) {
    --initialisations;
  }
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter,
                                           DWORD /*dwClsContext*/, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) {
    return E_POINTER;
  }
  *ppv = nullptr;
  if (pUnkOuter != nullptr) {
    return CLASS_E_NOAGGREGATION;
  }
  if (const HRESULT injected =
          Standin::InjectedFailure(Standin::PlatformOperation::CoCreateInstance);
      FAILED(injected)) {
    return injected;
  }

  if (rclsid == Standin::kClsidMMDeviceEnumerator) {
    if (riid != Standin::kIidIUnknown && riid != Standin::kIidIMMDeviceEnumerator) {
      return E_NOINTERFACE;
    }
    Standin::AudioBackend& backend = Standin::ActiveBackend();
    if (!backend.CreateEnumerator()) {
      return REGDB_E_CLASSNOTREG;
    }
    *ppv = Standin::NewDeviceEnumerator(backend);
    return S_OK;
  }
  if (rclsid == Standin::kClsidPolicyConfig) {
    if (riid != Standin::kIidIUnknown && riid != Standin::kIidPolicyConfig) {
      return E_NOINTERFACE;
    }
    *ppv = Standin::NewPolicyConfig(Standin::ActiveBackend());
    return S_OK;
  }
  return REGDB_E_CLASSNOTREG;
}

extern "C" LPVOID WINAPI CoTaskMemAlloc(size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

extern "C" void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }

extern "C" HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar) {
  if (pvar == nullptr) {
    return E_POINTER;
  }
  switch (pvar->vt) {
    case VT_LPWSTR:
      CoTaskMemFree(pvar->pwszVal);
      break;
    case VT_LPSTR:
      CoTaskMemFree(pvar->pszVal);
      break;
    default:
      break;
  }
  PropVariantInit(pvar);
  return S_OK;
}
