// OpenProcess and QueryFullProcessImageNameW over the active backend, which
// knows the processes that hold sessions.
#include <windows.h>
#include <processthreadsapi.h>

#include <cstdint>
#include <new>
#include <string>

#include "runtime/AudioBackend.h"
#include "runtime/InjectedFailures.h"
#include "runtime/Utf16.h"

namespace {

// What a HANDLE points to here: just the id, so the image path is looked up anew at each query.
struct ProcessHandle {
  std::uint32_t processId;
};

}  // namespace

extern "C" {

HANDLE WINAPI OpenProcess(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, DWORD dwProcessId) {
  // Id 0 is refused without asking the backend, and so is a process for which it has no image
  // path.
  if (dwProcessId == 0 || !Standin::ActiveBackend().ProcessImagePath(dwProcessId)) {
    return nullptr;
  }
  // With nothrow, a failed allocation gives the null handle that also reports an unknown process,
  // not an exception.
  return new (std::nothrow) ProcessHandle{dwProcessId};
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (hObject == nullptr) {
    return FALSE;
  }
  // The cast is unchecked, so the handle must come from OpenProcess and must not be used
  // afterwards.
  delete static_cast<ProcessHandle*>(hObject);
  return TRUE;
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD /*dwFlags*/, LPWSTR lpExeName,
                                       PDWORD lpdwSize) {
  if (hProcess == nullptr || lpExeName == nullptr || lpdwSize == nullptr) {
    return FALSE;
  }
  if (FAILED(Standin::InjectedFailure(Standin::PlatformOperation::QueryFullProcessImageName))) {
    return FALSE;
  }
  // The process may have left the backend since OpenProcess, so a missing path is still possible
  // here.
  const auto path =
      Standin::ActiveBackend().ProcessImagePath(static_cast<ProcessHandle*>(hProcess)->processId);
  if (!path) {
    return FALSE;
  }
  const std::wstring wide = Standin::ToUtf16(*path);
  // On input *lpdwSize is the buffer's capacity in wchar_t, terminator included; on success it
  // becomes the length without it. A path of 10 units needs a capacity of 11 and reports 10.
  if (wide.size() + 1 > *lpdwSize) {
    return FALSE;
  }
  wide.copy(lpExeName, wide.size());
  lpExeName[wide.size()] = L'\0';
  *lpdwSize = static_cast<DWORD>(wide.size());
  return TRUE;
}
}
