// Helpers for Windows-form paths held as UTF-8 (both '\' and '/' separate;
// built paths use '\'), and the plug-in folder: the nearest folder above the
// executable whose name ends in ".sdPlugin".
//
//   ESDPaths::ParentOf("C:\\a\\b.exe") == "C:\\a"
//   ESDPaths::JoinPath(ESDPaths::PluginFolder(), "mute.wav")
#pragma once

#include <string>

namespace ESDPaths {

std::string ExecutablePath();
// Computed once, then served from a cache; "" when there is none.
std::string PluginFolder();
// The uncached walk behind PluginFolder(): from `executablePath` upwards, the
// first path whose extension is ".sdPlugin"; "" when there is none.
//   FindPluginFolder("C:\\P\\com.x.sdPlugin\\bin\\run.exe") == "C:\\P\\com.x.sdPlugin"
std::string FindPluginFolder(const std::string& executablePath);
std::string ParentOf(const std::string& path);
std::string LastComponent(const std::string& path);
std::string ExtensionOf(const std::string& path);
std::string JoinPath(const std::string& base, const std::string& component);
std::string TrimTrailingSeparators(const std::string& path);
bool IsServerRoot(const std::string& path);
bool HasPrefix(const std::string& text, const std::string& prefix);
bool HasSuffix(const std::string& text, const std::string& suffix);

// The file-system form of a Windows-form path: unchanged on Windows, with
// backslashes turned into slashes elsewhere.
std::string NativePath(const std::string& path);

}  // namespace ESDPaths
