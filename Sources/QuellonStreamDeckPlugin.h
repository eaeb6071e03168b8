// The plug-in's plugin class: initialises COM for the main thread and keeps
// the registry that maps each key instance (context) to its action object,
// creating a MuteAction, UnmuteAction or ToggleMuteAction on a context's
// first routed event.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/ESDPlugin.h"

class QuellonStreamDeckPlugin : public ESDPlugin {
 public:
  QuellonStreamDeckPlugin();
  ~QuellonStreamDeckPlugin() override = default;

  std::shared_ptr<ESDAction> ActionForContext(const std::string& action,
                                              const std::string& context) override;

 private:
  // Guards registry. Nothing that runs under it calls back into the plugin.
  std::mutex registryLock;
  // Entries are only ever added: a context keeps its first action.
  std::map<std::string, std::shared_ptr<ESDAction>> registry;
};
