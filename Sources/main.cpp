// The process entry: one plugin object, handed to the host link, which runs
// until the host closes the connection. The plugin is never destroyed: the
// connection manager, which stays to the end of the process for the threads
// that still log, holds a plain pointer to it and hands it host events; the
// process's exit reclaims both.
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "sdk/ESDMain.h"

int main(int argc, char* argv[]) {
  auto* plugin = new QuellonStreamDeckPlugin();
  return RunPlugin(argc, argv, plugin);
}
