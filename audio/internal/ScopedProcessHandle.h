// ScopedProcessHandle: owns one process handle from OpenProcess.
//
//   ScopedProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
//   if (process) { QueryFullProcessImageNameW(process.Get(), 0, path, &size); }
//                               // CloseHandle runs when `process` goes
#pragma once

#include <windows.h>
#include <processthreadsapi.h>

namespace Velquist::Audio::Internal {

class ScopedProcessHandle {
 public:
  explicit ScopedProcessHandle(HANDLE handle) : handle(handle) {}
  ScopedProcessHandle(const ScopedProcessHandle&) = delete;
  ScopedProcessHandle& operator=(const ScopedProcessHandle&) = delete;
  ~ScopedProcessHandle() {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }

  HANDLE Get() const noexcept { return handle; }
  explicit operator bool() const noexcept { return handle != nullptr; }

 private:
  HANDLE handle;
};

}  // namespace Velquist::Audio::Internal
