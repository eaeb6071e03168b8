#include "audio/HResultNames.h"

#include <fmt/format.h>

#include <cstdint>

namespace Velquist::Audio {

namespace {

struct NamedResult {
  std::uint32_t value;
  const char* name;
};

// The results the layer's calls are documented to return, and the generic
// COM ones any call may. Our own numbers, so that the table does not depend on
// which platform header defines which name.
constexpr NamedResult kNamedResults[] = {
    {0x00000001u, "S_FALSE"},
    {0x80004001u, "E_NOTIMPL"},
    {0x80004002u, "E_NOINTERFACE"},
    {0x80004003u, "E_POINTER"},
    {0x80004004u, "E_ABORT"},
    {0x80004005u, "E_FAIL"},
    {0x8000FFFFu, "E_UNEXPECTED"},
    {0x80010106u, "RPC_E_CHANGED_MODE"},
    {0x80010108u, "RPC_E_DISCONNECTED"},
    {0x80040154u, "REGDB_E_CLASSNOTREG"},
    {0x800401F0u, "CO_E_NOTINITIALIZED"},
    {0x80070002u, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
    {0x80070005u, "E_ACCESSDENIED"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
    {0x80070490u, "E_NOTFOUND"},
    {0x88890001u, "AUDCLNT_E_NOT_INITIALIZED"},
    {0x88890004u, "AUDCLNT_E_DEVICE_INVALIDATED"},
    {0x8889000Au, "AUDCLNT_E_DEVICE_IN_USE"},
    {0x88890010u, "AUDCLNT_E_SERVICE_NOT_RUNNING"},
    {0x88890026u, "AUDCLNT_E_RESOURCES_INVALIDATED"},
};

}  // namespace

const char* HResultName(std::int32_t result) {
  const auto bits = static_cast<std::uint32_t>(result);
  for (const NamedResult& named : kNamedResults) {
    if (named.value == bits) {
      return named.name;
    }
  }
  return nullptr;
}

std::string DescribeHResult(std::int32_t result) {
  const auto bits = static_cast<std::uint32_t>(result);
  if (const char* name = HResultName(result)) {
    return fmt::format("0x{:08X} ({})", bits, name);
  }
  return fmt::format("0x{:08X}", bits);
}

}  // namespace Velquist::Audio
