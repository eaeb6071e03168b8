/*
 * Hands out a COM object that changes the default audio endpoint through a fixed vtable layout.
 * NewPolicyConfig ties a PolicyConfig to the caller's AudioBackend. A call to SetDefaultEndpoint
 * passes the argument check, has its id turned into UTF-8 and then goes to the backend, whose
 * HRESULT is returned unchanged. The other methods declared after IUnknown's answer E_NOTIMPL.
 */
#include <string>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/InjectedFailures.h"
#include "runtime/Utf16.h"

namespace Standin {
namespace {

// The vtable layout of the undocumented policy-configuration interface: the
// three IUnknown methods, nine that nothing here calls, then SetDefaultEndpoint
// in slot 12.
struct PolicyConfigSlots : public IUnknown {
  // The order of these declarations is the contract. Counting from 0, IUnknown fills slots 0 to 2
  // and the placeholders 3 to 11, as their names say, so adding, removing or moving one would
  // shift SetDefaultEndpoint out of slot 12.
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR id, ERole role) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEndpointVisibility(LPCWSTR id, BOOL visible) = 0;
};

class PolicyConfig final : public ComObject<PolicyConfigSlots> {
 public:
  explicit PolicyConfig(AudioBackend& backend) : backend(backend) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidPolicyConfig);
  }

  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused11() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR id, ERole role) override {
    // A failed check returns before the id is converted: ToUtf8 takes a std::wstring, which must
    // not be built from a null pointer.
    if (const HRESULT checked = CheckArgument(id, PlatformOperation::SetDefaultEndpoint);
        FAILED(checked)) {
      return checked;
    }
    return backend.SetDefaultEndpoint(ToUtf8(id), role);
  }

  HRESULT STDMETHODCALLTYPE SetEndpointVisibility(LPCWSTR /*id*/, BOOL /*visible*/) override {
    return E_NOTIMPL;
  }

 private:
  // Not owned: the backend must outlive this object, however long its COM references last.
  AudioBackend& backend;
};

}  // namespace

IUnknown* NewPolicyConfig(AudioBackend& backend) { return new PolicyConfig(backend); }

}  // namespace Standin
