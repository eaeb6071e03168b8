// The process entry: one plugin object, handed to the host link, which runs
// until the host closes the connection. The plugin is never destroyed.
#include "Sources/QuellonStreamDeckPlugin.h"
#include "sdk/ESDMain.h"

int main(int argc, char* argv[]) {
  auto* plugin = new QuellonStreamDeckPlugin();
  return RunPlugin(argc, argv, plugin);
}
