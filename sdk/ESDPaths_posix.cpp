// The operating system's side of the path helpers, for POSIX systems.
#include <unistd.h>

#include <vector>

#include "sdk/ESDPaths.h"

namespace ESDPaths {

std::string ExecutablePath() {
  // readlink does not say whether it truncated, so grow the buffer until the
  // link fits with room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return std::string();
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') {
      c = '/';
    }
  }
  return native;
}

}  // namespace ESDPaths
