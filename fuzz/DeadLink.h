// A connection manager for fuzz targets that feed the plug-in host events
// themselves: nothing listens on its port, so Run() returns once the
// connection has failed and leaves its I/O context to the target, which runs
// it on the fuzzer's thread. The framework's log is attached to it, so log
// lines take the path they take in the plug-in (and are dropped there).
//
//   initialPlugin = std::make_unique<QuellonStreamDeckPlugin>();
//   manager = ManagerOnDeadLink(initialPlugin.get());
//   io = manager->GetIOContext();  // restart() and poll() it to run the handlers
#pragma once

#include <memory>

#include "fuzz/UnusedPort.h"
#include "sdk/ESDBasePlugin.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

inline std::unique_ptr<ESDConnectionManager> ManagerOnDeadLink(ESDBasePlugin* plugin) {
  auto manager =
      std::make_unique<ESDConnectionManager>(UnusedPort(), "fuzz-uuid", "registerPlugin", plugin);
  manager->Run();  // nothing listens: returns once the connection has failed
  ESDLog::AttachConnectionManager(manager.get());
  return manager;
}
