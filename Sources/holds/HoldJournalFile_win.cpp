// The journal's folder and file replacement on Windows.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "Sources/holds/HoldJournal.h"

namespace HoldJournalFile {

std::filesystem::path StateFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  return local != nullptr && local[0] != L'\0' ? std::filesystem::path(local)
                                               : std::filesystem::path();
}

bool Replace(const std::filesystem::path& source, const std::filesystem::path& target,
             std::string& error) {
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "MoveFileExW failed with error " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

}  // namespace HoldJournalFile
