/*
 * Serves a fixed list of property keys and texts as a read-only IPropertyStore. NewPropertyStore
 * moves the list into the object, where it is const, so GetCount, GetAt and GetValue answer from
 * the same unchanging data. SetValue and Commit refuse with STG_E_ACCESSDENIED.
 */
#include <string>
#include <utility>
#include <vector>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/ComStrings.h"
#include "runtime/InjectedFailures.h"

namespace Standin {
namespace {

class PropertyStore final : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(std::vector<std::pair<PROPERTYKEY, std::wstring>> values)
      : values(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIPropertyStore);
  }

  HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) override {
    if (cProps == nullptr) {
      return E_POINTER;
    }
    *cProps = static_cast<DWORD>(values.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
    if (pkey == nullptr) {
      return E_POINTER;
    }
    // With two values, indexes 0 and 1 are valid and 2 is refused.
    if (iProp >= values.size()) {
      return E_INVALIDARG;
    }
    *pkey = values[iProp].first;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    if (pv == nullptr) {
      return E_POINTER;
    }
    // Done before the first step that can fail, so that the caller finds VT_EMPTY, not stale
    // contents, after an injected failure or a missing key.
    PropVariantInit(pv);
    if (const HRESULT injected = InjectedFailure(PlatformOperation::PropertyStoreGetValue);
        FAILED(injected)) {
      return injected;
    }
    // The search follows list order, so the first entry wins if a key occurs twice.
    for (const auto& [valueKey, text] : values) {
      if (!SameKey(valueKey, key)) {
        continue;
      }
      pv->pwszVal = CoTaskMemCopy(text);
      if (pv->pwszVal == nullptr) {
        return E_OUTOFMEMORY;
      }
      // The type is set only once the copy exists: when memory runs out, the result stays VT_EMPTY
      // and is never a VT_LPWSTR with a null pointer.
      pv->vt = VT_LPWSTR;
      return S_OK;
    }
    return S_OK;  // a missing property reads as VT_EMPTY
  }

  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY /*key*/, REFPROPVARIANT /*propvar*/) override {
    return STG_E_ACCESSDENIED;
  }

  HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  const std::vector<std::pair<PROPERTYKEY, std::wstring>> values;
};

}  // namespace

IPropertyStore* NewPropertyStore(std::vector<std::pair<PROPERTYKEY, std::wstring>> values) {
  return new PropertyStore(std::move(values));
}

}  // namespace Standin
