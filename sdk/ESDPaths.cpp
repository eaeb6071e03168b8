// The platform-independent path helpers. ExecutablePath() and NativePath()
// live in the per-platform files.
#include "sdk/ESDPaths.h"

namespace {

constexpr const char* kSeparators = "\\/";

bool EndsWithDriveRoot(const std::string& path) {
  return ESDPaths::HasSuffix(path, ":\\") || ESDPaths::HasSuffix(path, ":/");
}

}  // namespace

namespace ESDPaths {

bool HasPrefix(const std::string& text, const std::string& prefix) {
  if (prefix.empty() || prefix.size() > text.size()) {
    return false;
  }
  return text.compare(0, prefix.size(), prefix) == 0;
}

// An empty suffix never matches, as in HasPrefix; the size check also keeps the subtraction below
// from wrapping.
bool HasSuffix(const std::string& text, const std::string& suffix) {
  if (suffix.empty() || suffix.size() > text.size()) {
    return false;
  }
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Drops all trailing separators, so "C:\" becomes "C:" and a path of separators alone becomes
// empty.
std::string TrimTrailingSeparators(const std::string& path) {
  const auto lastKept = path.find_last_not_of(kSeparators);
  return lastKept == std::string::npos ? std::string() : path.substr(0, lastKept + 1);
}

// True for "\\server" and "\\server\", false once a share name follows; the two leading characters
// must be backslashes.
bool IsServerRoot(const std::string& path) {
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') {
    return false;
  }
  const std::string rest = path.substr(2);
  const auto firstSeparator = rest.find_first_of(kSeparators);
  return firstSeparator == std::string::npos || firstSeparator == rest.size() - 1;
}

std::string ParentOf(const std::string& path) {
  // Checked before trimming, which would cut "C:\" down to "C:".
  if (EndsWithDriveRoot(path)) {
    return path;
  }
  const std::string trimmed = TrimTrailingSeparators(path);
  // A server root is its own parent; the split below would reduce "\\server" to an empty string.
  if (IsServerRoot(path)) {
    return trimmed;
  }
  const auto lastSeparator = trimmed.find_last_of(kSeparators);
  if (lastSeparator != std::string::npos) {
    const std::string head = trimmed.substr(0, lastSeparator);
    if (EndsWithDriveRoot(head)) {
      return head;
    }
    // For "C:\a" the head is "C:", so the separator goes back on to name the root.
    if (HasSuffix(head, ":")) {
      return head + "\\";
    }
    return TrimTrailingSeparators(head);
  }
  // A bare drive ("C:") has the drive root as its parent.
  if (HasSuffix(trimmed, ":")) {
    return trimmed + "\\";
  }
  return std::string();
}

std::string LastComponent(const std::string& path) {
  const std::string parent = ParentOf(path);
  if (parent.size() >= path.size()) {
    // A root (or an empty path) is its own last component.
    return parent;
  }
  const std::string trimmed = TrimTrailingSeparators(path);
  const auto lastSeparator = trimmed.find_last_of(kSeparators);
  return lastSeparator == std::string::npos ? trimmed : trimmed.substr(lastSeparator + 1);
}

std::string ExtensionOf(const std::string& path) {
  const std::string component = LastComponent(path);
  const auto lastDot = component.rfind('.');
  // A dot at the end gives no extension, while a name whose only dot comes first, such as
  // ".sdPlugin", is all extension.
  if (lastDot == std::string::npos || lastDot == component.size() - 1) {
    return std::string();
  }
  return component.substr(lastDot);
}

std::string JoinPath(const std::string& base, const std::string& component) {
  // Must come first: for an empty base, npos equals size() - 1, so the test below would see a
  // separator at its end.
  if (base.empty()) {
    return component;
  }
  const bool baseEndsWithSeparator = base.find_last_of(kSeparators) == base.size() - 1;
  const bool componentStartsWithSeparator =
      !component.empty() && component.find_first_of(kSeparators) == 0;

  std::string joined = base;
  // Both sides bring a separator, so one goes: "C:\a\" and "\b" give "C:\a\b".
  if (baseEndsWithSeparator && componentStartsWithSeparator) {
    joined += component.substr(1);
  } else if (baseEndsWithSeparator || componentStartsWithSeparator) {
    joined += component;
  } else {
    joined += '\\';
    joined += component;
  }
  for (char& c : joined) {
    if (c == '/') {
      c = '\\';
    }
  }
  return joined;
}

// Tests the given path itself, then climbs with ParentOf, so the nearest match wins; the
// extension's case must match.
std::string FindPluginFolder(const std::string& executablePath) {
  std::string candidate = executablePath;
  while (!candidate.empty()) {
    if (candidate == "/" || HasSuffix(candidate, ":\\")) {
      break;
    }
    if (ExtensionOf(candidate) == ".sdPlugin") {
      return candidate;
    }
    std::string parent = ParentOf(candidate);
    // Roots such as "\\server" and "C:/" are their own parent, so without this the loop would
    // never end.
    if (parent == candidate) {
      break;
    }
    candidate = std::move(parent);
  }
  return std::string();
}

std::string PluginFolder() {
  // Filled without a lock: only the main thread asks for the plug-in folder.
  static std::string cache;
  // Only a found folder is remembered; after an empty result the next call walks again.
  if (cache.empty()) {
    cache = FindPluginFolder(ExecutablePath());
  }
  return cache;
}

}  // namespace ESDPaths
