// Built for Windows and run under Wine from inside a bundle's bin folder by
// wine-e2e-test: prints what the path helpers find on their real platform,
// one "name=value" line each, in UTF-8.
#include <cstdio>

#include "sdk/ESDPaths.h"

int main() {
  std::printf("ExecutablePath=%s\n", ESDPaths::ExecutablePath().c_str());
  std::printf("PluginFolder=%s\n", ESDPaths::PluginFolder().c_str());
  // On Windows the file-system form is the path itself, slashes and all.
  std::printf("NativePath=%s\n", ESDPaths::NativePath("C:\\a/b").c_str());
  return 0;
}
