// The plug-in's plugin class: initialises COM for the main thread and keeps
// the registry that maps each key instance (context) to its action object,
// creating a MuteAction, UnmuteAction, ToggleMuteAction, AppMuteAction or
// DialAction on a context's first routed event. It shares with the keys what they keep
// together: the holds, the levels that hard mutes took and the start.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Sources/holds/HoldJournal.h"
#include "Sources/holds/HoldLedger.h"
#include "Sources/holds/RememberedLevels.h"
#include "Sources/plugin/StartPhase.h"
#include "Sources/settings/ShownPages.h"
#include "sdk/ESDPlugin.h"
#include "sdk/ThreadChecker.h"

class QuellonStreamDeckPlugin : public ESDPlugin {
 public:
  QuellonStreamDeckPlugin();
  ~QuellonStreamDeckPlugin() override;

  std::shared_ptr<ESDAction> ActionForContext(const std::string& action,
                                              const std::string& context) override;
  // Tells the audio platform (see PlatformLinkEvents.h), then gives back
  // what the holds of an earlier run left in the journal (LeftHolds.h).
  void HandleRegistrationSent() override;

  // The stored levels of hard mutes ({"settings":{"hardMuteLevels":...}}),
  // asked for by the first hard-muting key.
  void HandleDidReceiveGlobalSettings(const nlohmann::json& payload) override;
  // Handed to the context's action when it has one; none is created. The
  // first one ends the start (StartPhase).
  void HandleWillDisappear(const std::string& action, const std::string& context,
                           const nlohmann::json& payload, const std::string& deviceId) override;
  // The settings pages shown now get the lists while they are shown
  // (ShownPages); no action is created for them.
  void HandlePropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                        const std::string& deviceId) override;
  void HandlePropertyInspectorDidDisappear(const std::string& action, const std::string& context,
                                           const std::string& deviceId) override;
  // Handed to every action.
  void HandleSystemDidWakeUp() override;
  void HandleLinkClosed() override;

 private:
  std::shared_ptr<ESDAction> ExistingAction(const std::string& context);
  // Calls `event` on every action, outside the registry's lock.
  template <typename Event>
  void ForEveryAction(Event event);

  // What the keys' holds keep changed, shared so that overlapping holds of
  // several keys give an endpoint back its state from before the first.
  const std::shared_ptr<HoldLedger> holdLedger = std::make_shared<HoldLedger>();
  // Written to and asked for through the host link, on the I/O thread.
  const std::shared_ptr<RememberedLevels> rememberedLevels;
  // Hears the ledger: what the holds must give back, in a file that a
  // killed plug-in leaves to the next start. I/O thread only.
  HoldJournal holdJournal;
  bool leftHoldsGivenBack = false;
  const std::shared_ptr<StartPhase> startPhase = std::make_shared<StartPhase>();
  // Touched on the I/O thread only.
  const std::shared_ptr<ShownPages> shownPages;
  // The I/O thread, which alone touches the registry: every routed event and
  // every plugin-wide event runs there. Bound at the first of them (the
  // plugin is made before the link runs, possibly on another thread).
  HUSHKEY_THREAD_CHECKER(ioThread);
  // Guards registry. Only the I/O thread touches the registry, so it is
  // never contended; it stays because the framework's router leaves the
  // registry's safety to the factory and takes no lock of its own. Should a
  // handler ever run on another thread in a build without thread checks (the
  // shipped plug-in), the map is then still never read while it is being
  // changed, instead of corrupting it. Nothing that runs under it calls back
  // into the plugin, so it cannot deadlock.
  std::mutex registryLock;
  // Entries are only ever added: a context keeps its first action, also
  // while it is out of sight.
  std::map<std::string, std::shared_ptr<ESDAction>> registry;
};
