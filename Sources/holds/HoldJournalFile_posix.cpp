// The journal's folder and file replacement on Linux.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Sources/holds/HoldJournal.h"

namespace HoldJournalFile {

std::filesystem::path StateFolder() {
  // The XDG base directory rules: a relative XDG_STATE_HOME is ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    return state;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "state";
  }
  return {};
}

bool Replace(const std::filesystem::path& source, const std::filesystem::path& target,
             std::string& error) {
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    error = std::string("rename failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace HoldJournalFile
