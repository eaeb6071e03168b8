// The I/O-thread-only members of the connection manager, the plugin, the
// group and the actions are checked: touched from another thread once the
// I/O thread has them, each aborts in its own file (and the rest of the
// suite, which runs with the checks on, shows that their ordinary use keeps
// to the rule).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/actions/DialAction.h"
#include "Sources/actions/ToggleMuteAction.h"
#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "Sources/targets/EndpointGroup.h"
#include "fuzz/UnusedPort.h"
#include "sdk/ESDConnectionManager.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace {

#if HUSHKEY_THREAD_CHECKS

const std::string kMic = "{0.0.1.00000000}.{a}";

// Runs `step` on a thread of its own and waits for it.
template <typename Step>
void OnAnotherThread(Step step) {
  std::thread(step).join();
}

std::string FailedCheckIn(const std::string& file) {
  return "Thread check failed: .*" + file + ":[0-9]+: called on thread";
}

// Each case makes the object and uses it on this thread, which becomes its
// I/O thread, then touches it from another.
struct Case {
  const char* name;
  void (*useHereThenElsewhere)();
  const char* file;
};

void ConnectionManager() {
  ESDConnectionManager manager(UnusedPort(), "uuid", "registerPlugin", nullptr);
  manager.Run();  // nothing listens: returns at once, on this, the I/O thread
  manager.SetOutboundObserver([](const std::string&) {});
  OnAnotherThread([&] { manager.SetOutboundObserver(nullptr); });
}

void Plugin() {
  QuellonStreamDeckPlugin plugin;
  plugin.ActionForContext(ActionUUIDs::kMute, "k1");
  OnAnotherThread([&] { plugin.ActionForContext(ActionUUIDs::kMute, "k1"); });
}

void Group() {
  SimAudio::System().Reset();
  SimAudio::System().AddEndpoint({kMic, eCapture, DEVICE_STATE_ACTIVE, "Mic", {}, {}});
  const auto group = EndpointGroup::Create({kMic}, nullptr, "k1", [](std::optional<bool>) {});
  group->ReadMuted();
  OnAnotherThread([&] { group->ReadMuted(); });
}

void ToggleKey() {
  QuellonStreamDeckPlugin plugin;
  const auto key = std::static_pointer_cast<ToggleMuteAction>(
      plugin.ActionForContext(ActionUUIDs::kToggle, "k1"));
  key->LinkClosed();
  OnAnotherThread([&] { key->LinkClosed(); });
}

void Dial() {
  QuellonStreamDeckPlugin plugin;
  const auto dial =
      std::static_pointer_cast<DialAction>(plugin.ActionForContext(ActionUUIDs::kDial, "d1"));
  dial->OnDialDown();
  OnAnotherThread([&] { dial->OnDialDown(); });
}

const Case kCases[] = {
    {"connection manager", ConnectionManager, "ESDConnectionManager\\.cpp"},
    {"plugin registry", Plugin, "QuellonStreamDeckPlugin\\.cpp"},
    {"endpoint group", Group, "EndpointGroup\\.cpp"},
    {"toggle key", ToggleKey, "ToggleMuteAction\\.cpp"},
    {"dial", Dial, "DialAction\\.cpp"},
};

TEST(ThreadRules, IOThreadMembersAbortWhenTouchedFromAnotherThread) {
  // The second use runs on a thread of its own: each case dies in a fresh
  // process, not in a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.useHereThenElsewhere(), FailedCheckIn(c.file));
  }
}

#else

TEST(ThreadRules, CompiledOut) { GTEST_SKIP() << "a Release build has no thread checks"; }

#endif

}  // namespace
