/*
 * Connects the host link to the keys. ActionForContext fills the registry, one action object per
 * context, and the event handlers either look up a single action there or reach all of them
 * through ForEveryAction. The constructor ties the shared helpers (remembered levels, hold
 * journal, shown pages) to the link with callbacks that test connectionManager at each call. Once
 * registration is sent, the holds of an earlier run are given back; when the link closes, the
 * asking stops before the actions hear of it. The registry has a mutex, and its users also check
 * that they run on the I/O thread.
 */
#include "Sources/plugin/QuellonStreamDeckPlugin.h"

#include <windows.h>
#include <fmt/format.h>
#include <objbase.h>

#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/AppMuteAction.h"
#include "Sources/actions/DialAction.h"
#include "Sources/actions/MuteAction.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/actions/UnmuteAction.h"
#include "Sources/holds/EndsHoldsAtWake.h"
#include "Sources/holds/HardMute.h"
#include "Sources/plugin/LeftHolds.h"
#include "Sources/plugin/PlatformLinkEvents.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/HResultNames.h"
#include "audio/LayerLog.h"
#include "audio/VolumeLevel.h"
#include "sdk/ESDClock.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

// The callbacks capture `this` and read connectionManager only when they run, so the helpers can
// be built before there is a link. A settings write or request made without one is dropped
// silently.
QuellonStreamDeckPlugin::QuellonStreamDeckPlugin()
    : rememberedLevels(std::make_shared<RememberedLevels>(
          [this](const nlohmann::json& settings) {
            if (connectionManager != nullptr) {
              connectionManager->SetGlobalSettings(settings);
            }
          },
          [this] {
            if (connectionManager != nullptr) {
              connectionManager->GetGlobalSettings();
            }
          },
          [this](ESDClock::Duration delay, std::function<void()> task) -> std::shared_ptr<void> {
            const auto io =
                connectionManager != nullptr ? connectionManager->GetIOContext() : nullptr;
            // RememberedLevels then holds a null handle, and its request is not repeated.
            if (!io) {
              return nullptr;
            }
            return std::shared_ptr<ESDClock::Timer>(
                ESDClock::Current().RunAfter(*io, delay, std::move(task)));
          })),
      holdJournal(HoldJournal::DefaultFile(),
                  [this](const std::string& id, bool mutedBefore) -> std::optional<float> {
                    // The ledger hears of a hold before its level step: a
                    // muted microphone's level is the remembered one, a live
                    // one's is what it reads (a level that reads 0 is none).
                    if (mutedBefore) {
                      // A muted device with nothing remembered goes on to the reading below, since
                      // a plain mute can leave the volume above 0.
                      if (auto remembered = rememberedLevels->Remembered(id)) {
                        return remembered;
                      }
                    }
                    try {
                      const float level = Velquist::Audio::ReadVolumeLevel(id);
                      if (level > 0.0f) {
                        return level;
                      }
                    } catch (const Velquist::Audio::device_error& error) {
                      ESDLog::Write(__FILE__, fmt::format("The journal keeps no level of device "
                                                          "'{}' ({})",
                                                          id, error.Description()));
                      // A failed read ends the search, so a live device that cannot be read gets
                      // no level, even if one is remembered.
                      return std::nullopt;
                    }
                    // Reached when the volume reads 0. A live device may still have a level
                    // waiting to be given back; for a muted one this repeats the lookup above.
                    return rememberedLevels->Remembered(id);
                  }),
      shownPages(
          std::make_shared<ShownPages>([this](const std::string& action, const std::string& context,
                                              const nlohmann::json& payload) {
            if (connectionManager != nullptr) {
              connectionManager->SendToPropertyInspector(action, context, payload);
            }
          })) {
  // The ledger gets a plain pointer to a member of this object, which is why the destructor takes
  // it back.
  holdLedger->SetObserver(&holdJournal);
  // The audio layer relies on COM on the main thread, which runs every event.
  // Without it every audio call fails; the line says why (it is held until
  // the link is up).
  const HRESULT comStarted = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE, the answer when COM is already initialised on this thread in the same mode, is a
  // success code and logs nothing.
  if (FAILED(comStarted)) {
    ESDLog::Write(__FILE__, fmt::format("CoInitializeEx returned {}: the audio calls on this "
                                        "thread may fail",
                                        Velquist::Audio::DescribeHResult(comStarted)));
  }
  // What the audio layer cannot hand to a caller goes to the host's log.
  Velquist::Audio::SetLayerLogSink([](const std::string& line) { ESDLog::Write("audio", line); });
}

QuellonStreamDeckPlugin::~QuellonStreamDeckPlugin() {
  // The keys may keep the ledger a little longer than the journal lives.
  holdLedger->SetObserver(nullptr);
}

void QuellonStreamDeckPlugin::HandleRegistrationSent() {
  TellPlatformRegistrationSent();
  // The flag is set before the work starts, so neither a second registration nor a failure halfway
  // makes this run give the holds back again. The platform call above is outside this guard and
  // happens at each registration.
  if (std::exchange(leftHoldsGivenBack, true)) {
    return;
  }
  // Stopped here so that a failure while giving back, which is only a courtesy to the earlier run,
  // does not reach the link that called.
  try {
    GiveLeftHoldsBack(holdJournal, *rememberedLevels,
                      static_cast<std::int64_t>(std::time(nullptr)));
  } catch (const std::exception& error) {
    ESDLog::Write(__FILE__, fmt::format("Giving back the holds of an earlier run stopped ({})",
                                        error.what()));
  }
}

// Finds the context's action or creates it. A known context gets its existing object without a
// look at `action`; an unknown UUID gives null and registers nothing, so the next call for it
// tries, and logs, again.
std::shared_ptr<ESDAction> QuellonStreamDeckPlugin::ActionForContext(const std::string& action,
                                                                     const std::string& context) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // Held from the lookup to the insertion, so that no second object can appear for the same
  // context. The constructors and Use... calls below must therefore not come back to the registry:
  // std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(registryLock);
  const auto existing = registry.find(context);
  if (existing != registry.end()) {
    return existing->second;
  }

  ESDLog::Write(__FILE__, fmt::format("Creating action {} with context {}", action, context));
  std::shared_ptr<BaseMuteAction> key;
  std::shared_ptr<ESDAction> created;
  if (action == ActionUUIDs::kToggle) {
    key = std::make_shared<ToggleMuteAction>(connectionManager, action, context);
  } else if (action == ActionUUIDs::kMute) {
    key = std::make_shared<MuteAction>(connectionManager, action, context);
  } else if (action == ActionUUIDs::kUnmute) {
    key = std::make_shared<UnmuteAction>(connectionManager, action, context);
  }
  // The three mute keys share the remembered levels and the start phase, so a level taken by one
  // can be given back by another. The dial and the app key get only the ledger.
  if (key) {
    key->UseSharedState(rememberedLevels, startPhase);
    key->UseHoldLedger(holdLedger);
    created = std::move(key);
  } else if (action == ActionUUIDs::kDial) {
    auto dial = std::make_shared<DialAction>(connectionManager, action, context);
    dial->UseHoldLedger(holdLedger);  // its press is a change that stands over a hold
    created = std::move(dial);
  } else if (action == ActionUUIDs::kApp) {
    auto app = std::make_shared<AppMuteAction>(connectionManager, action, context);
    app->UseHoldLedger(holdLedger);
    created = std::move(app);
  } else {
    ESDLog::Write(__FILE__, fmt::format("Didn't recognize action '{}'", action));
    return nullptr;
  }
  registry.emplace(context, created);
  return created;
}

// Unlike ActionForContext this never creates: an unknown context gives null, which the caller has
// to test.
std::shared_ptr<ESDAction> QuellonStreamDeckPlugin::ExistingAction(const std::string& context) {
  HUSHKEY_CHECK_THREAD(ioThread);
  std::lock_guard<std::mutex> lock(registryLock);
  const auto existing = registry.find(context);
  return existing != registry.end() ? existing->second : nullptr;
}

template <typename Event>
void QuellonStreamDeckPlugin::ForEveryAction(Event event) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // The events run on copies, after the lock is released: an action may then look into the
  // registry without blocking itself, and the shared pointers keep each action alive until its
  // turn is over.
  std::vector<std::shared_ptr<ESDAction>> actions;
  {
    std::lock_guard<std::mutex> lock(registryLock);
    actions.reserve(registry.size());
    for (const auto& entry : registry) {
      actions.push_back(entry.second);
    }
  }
  for (const auto& action : actions) {
    // One action's failure does not keep the event from the others.
    try {
      event(*action);
    } catch (const std::exception& error) {
      ESDLog::Write(__FILE__,
                    fmt::format("Action {} raised {}", action->GetContext(), error.what()));
    } catch (...) {
      ESDLog::Write(__FILE__,
                    fmt::format("Action {} raised an unknown exception", action->GetContext()));
    }
  }
}

void QuellonStreamDeckPlugin::HandleDidReceiveGlobalSettings(const nlohmann::json& payload) {
  // payload.end() stands for "no settings" in both cases, a payload that is no object and one
  // without the member. Either way an empty object is passed on, which still counts as the host's
  // answer and ends the asking.
  const auto settings = payload.is_object() ? payload.find("settings") : payload.end();
  std::vector<std::string> problems;
  rememberedLevels->GlobalSettingsArrived(
      settings != payload.end() ? *settings : nlohmann::json::object(), problems);
  for (const std::string& problem : problems) {
    ESDLog::Write(__FILE__, fmt::format("Global settings: {}", problem));
  }
  // Has to follow the merge, because TakeAwaited() names no endpoint until the stored levels are
  // known.
  GiveAwaitedLevelsBack(*rememberedLevels);
}

void QuellonStreamDeckPlugin::HandleWillDisappear(const std::string& /*action*/,
                                                  const std::string& context,
                                                  const nlohmann::json& /*payload*/,
                                                  const std::string& /*deviceId*/) {
  // Ends the phase for every key that shares it, even when the context below turns out to be
  // unknown.
  startPhase->End();
  if (const auto existing = ExistingAction(context)) {
    // The action stays in the registry, so if the context appears again, ActionForContext returns
    // the same object with the state it had.
    existing->WillDisappear();
  }
}

void QuellonStreamDeckPlugin::HandlePropertyInspectorDidAppear(const std::string& action,
                                                               const std::string& context,
                                                               const std::string& /*deviceId*/) {
  HUSHKEY_CHECK_THREAD(ioThread);
  shownPages->Shown(action, context,
                    connectionManager != nullptr ? connectionManager->GetIOContext() : nullptr);
}

void QuellonStreamDeckPlugin::HandlePropertyInspectorDidDisappear(const std::string& /*action*/,
                                                                  const std::string& context,
                                                                  const std::string& /*deviceId*/) {
  HUSHKEY_CHECK_THREAD(ioThread);
  shownPages->Hidden(context);
}

// Two full passes, not one: if key A muted a device first and key B's hold on that device ended
// afterwards, B's release could undo A's mute.
void QuellonStreamDeckPlugin::HandleSystemDidWakeUp() {
  // Every key's holds end before any key mutes for "muteOnStart".
  ForEveryAction([](ESDAction& action) {
    // Actions that do not implement EndsHoldsAtWake are passed over here and take part in the
    // second pass only.
    if (auto* holds = dynamic_cast<EndsHoldsAtWake*>(&action)) {
      holds->EndHoldsAtWake();
    }
  });
  ForEveryAction([](ESDAction& action) { action.SystemDidWakeUp(); });
}

void QuellonStreamDeckPlugin::HandleLinkClosed() {
  rememberedLevels->StopAsking();
  // ForEveryAction catches what an action throws, so the pages are cleared and the platform is
  // told even then. The platform comes last, after each action has had its chance to respond.
  ForEveryAction([](ESDAction& action) { action.LinkClosed(); });
  shownPages->Clear();
  TellPlatformLinkClosed();
}
