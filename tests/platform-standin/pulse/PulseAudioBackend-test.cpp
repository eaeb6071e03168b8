// The PulseAudio backend against a real daemon of the test's own, with null
// sinks and sources. The daemon serves the whole test program; each test
// makes its own backend and puts the daemon back into its first state.
#include "pulse/PulseAudioBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/KnownGuids.h"
#include "support/Eventually.h"
#include "tests/platform-standin/runtime/ComProbes.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;
using pulse::PulseAudioBackend;
using standin::testing::ClientProbe;
using standin::testing::ComRef;
using standin::testing::VolumeEvent;
using standin::testing::VolumeProbe;

const std::string kSpeakers = "hushkey_speakers";
const std::string kHeadset = "hushkey_headset";
const std::string kMic = "hushkey_mic";
const std::string kWebcam = "hushkey_webcam";
// Non-ASCII, with a character outside the Basic Multilingual Plane.
const std::string kHeadsetDescription = "Kopfhörer Ünïcode \xF0\x9F\x8E\xA7";

PulseSetup TestSetup() {
  return {{{kSpeakers, "Hushkey Speakers"}, {kHeadset, kHeadsetDescription}},
          {{kMic, "Hushkey Microphone"}, {kWebcam, "Webcam Mikrofon"}},
          kSpeakers,
          kMic};
}

class PulseBackendTest : public ::testing::Test {
 protected:
  bool Activates(const std::string& id) { return SUCCEEDED(Activation(id)); }
  // What IMMDevice::Activate would return for the endpoint.
  HRESULT Activation(const std::string& id) {
    std::uint64_t activation = 0;
    return backend_->ActivateEndpointVolume(id, activation);
  }

  static void SetUpTestSuite() {
    daemon_ = new PulseDaemon(
        PulseServerKind::PulseAudio,
        std::string(HUSHKEY_PULSE_SCRATCH) + "/backend-" + std::to_string(::getpid()), TestSetup());
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }

  void SetUp() override {
    daemon_->Setup() = TestSetup();
    if (!daemon_->Running()) {
      ASSERT_TRUE(daemon_->Start())
          << "the PulseAudio daemon did not come up: " << daemon_->Failure();
    }
    for (const auto& [command, name, value] :
         std::vector<std::array<std::string, 3>>{{"set-sink-mute", kSpeakers, "0"},
                                                 {"set-sink-mute", kHeadset, "0"},
                                                 {"set-source-mute", kMic, "0"},
                                                 {"set-source-mute", kWebcam, "0"},
                                                 {"set-source-volume", kMic, "100%"},
                                                 {"set-default-sink", kSpeakers, ""},
                                                 {"set-default-source", kMic, ""}}) {
      std::vector<std::string> arguments{command, name};
      if (!value.empty()) arguments.push_back(value);
      ASSERT_TRUE(daemon_->Pactl(arguments)) << command << " " << name;
    }
    backend_ = std::make_unique<PulseAudioBackend>(Options());
    ASSERT_TRUE(backend_->WaitUntilConnected(20s));
  }

  void TearDown() override { backend_.reset(); }

  static PulseAudioBackend::Options Options() {
    PulseAudioBackend::Options options;
    options.server = daemon_->Server();
    options.reconnectDelay = 100ms;
    return options;
  }

  // A probe registered on `id` for the rest of the test.
  VolumeProbe* RegisterVolumeProbe(const std::string& id) {
    auto* probe = new VolumeProbe();
    volumeProbes_.emplace_back(probe);
    EXPECT_EQ(backend_->RegisterVolumeCallback(id, probe), S_OK);
    registered_.push_back({id, probe});
    return probe;
  }

  // `onState`, if given, is set before the main loop can call the probe.
  ClientProbe* RegisterClientProbe(
      std::function<void(const std::string& id, DWORD state)> onState = nullptr) {
    *clientProbe_.Receive() = new ClientProbe();
    clientProbe_->onState = std::move(onState);
    EXPECT_EQ(backend_->RegisterEndpointClient(clientProbe_.Get()), S_OK);
    return clientProbe_.Get();
  }

  // The default-change notifications received so far, e.g. "default 1 2 hushkey_mic".
  static std::vector<std::string> Defaults(const ClientProbe& probe) {
    std::vector<std::string> defaults;
    for (const auto& event : probe.arrivals.Events()) {
      if (event.rfind("default ", 0) == 0) defaults.push_back(event);
    }
    return defaults;
  }

  static bool HasDefaultsOf(const ClientProbe& probe, EDataFlow flow, const std::string& id) {
    const auto defaults = Defaults(probe);
    for (int role = 0; role < 3; ++role) {
      const std::string expected =
          "default " + std::to_string(flow) + " " + std::to_string(role) + " " + id;
      if (std::find(defaults.begin(), defaults.end(), expected) == defaults.end()) return false;
    }
    return true;
  }

  static PulseDaemon* daemon_;
  std::unique_ptr<PulseAudioBackend> backend_;
  std::vector<ComRef<VolumeProbe>> volumeProbes_;
  std::vector<std::pair<std::string, VolumeProbe*>> registered_;
  ComRef<ClientProbe> clientProbe_;
};

PulseDaemon* PulseBackendTest::daemon_ = nullptr;

TEST_F(PulseBackendTest, SinksAndSourcesAreEndpointsNamedByTheServer) {
  EXPECT_EQ(backend_->EndpointIds(eRender, DEVICE_STATEMASK_ALL),
            (std::vector<std::string>{kSpeakers, kHeadset}));
  // The sinks' monitor sources are left out.
  EXPECT_EQ(backend_->EndpointIds(eCapture, DEVICE_STATEMASK_ALL),
            (std::vector<std::string>{kMic, kWebcam}));
  EXPECT_EQ(backend_->EndpointIds(eAll, DEVICE_STATE_ACTIVE).size(), 4u);
  EXPECT_FALSE(backend_->OpenEndpoint(kSpeakers + ".monitor"));

  const auto headset = backend_->Facts(kHeadset);
  ASSERT_TRUE(headset);
  EXPECT_EQ(headset->flow, eRender);
  EXPECT_EQ(headset->state, DWORD{DEVICE_STATE_ACTIVE});
  EXPECT_EQ(headset->friendlyName, kHeadsetDescription);
  EXPECT_EQ(headset->description, kHeadsetDescription);  // a null sink has no port
  EXPECT_EQ(headset->interfaceName, std::nullopt);       // nor a card
  const auto mic = backend_->Facts(kMic);
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->flow, eCapture);
  EXPECT_EQ(mic->friendlyName, "Hushkey Microphone");
  EXPECT_TRUE(backend_->OpenEndpoint(kMic));
  EXPECT_FALSE(backend_->OpenEndpoint("hushkey_nothing"));
  EXPECT_FALSE(backend_->OpenEndpoint(""));
}

TEST_F(PulseBackendTest, ServerDefaultsStandForEveryRoleAndCanBeSet) {
  for (ERole role : {eConsole, eMultimedia, eCommunications}) {
    EXPECT_EQ(backend_->DefaultEndpoint(eRender, role), kSpeakers) << role;
    EXPECT_EQ(backend_->DefaultEndpoint(eCapture, role), kMic) << role;
  }
  ClientProbe* client = RegisterClientProbe();

  // Any one role sets the server's default of the endpoint's flow.
  EXPECT_EQ(backend_->SetDefaultEndpoint(kWebcam, eCommunications), S_OK);
  EXPECT_NE(daemon_->Pactl({"get-default-source"}).value_or("").find(kWebcam), std::string::npos);
  ASSERT_TRUE(Eventually([&] { return HasDefaultsOf(*client, eCapture, kWebcam); }));
  EXPECT_EQ(backend_->DefaultEndpoint(eCapture, eConsole), kWebcam);

  // A change from outside arrives for the three roles as well.
  ASSERT_TRUE(daemon_->Pactl({"set-default-sink", kHeadset}));
  ASSERT_TRUE(Eventually([&] { return HasDefaultsOf(*client, eRender, kHeadset); }));
  EXPECT_EQ(Defaults(*client).size(), 6u);
  EXPECT_EQ(backend_->SetDefaultEndpoint("hushkey_nothing", eConsole), E_NOTFOUND);
}

TEST_F(PulseBackendTest, EveryVolumeChangeReachesEveryRegistrationWithTheCurrentFlag) {
  VolumeProbe* first = RegisterVolumeProbe(kMic);
  VolumeProbe* second = RegisterVolumeProbe(kMic);
  VolumeProbe* other = RegisterVolumeProbe(kWebcam);
  const GUID context = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

  EXPECT_EQ(backend_->SetMute(kMic, true, context), S_OK);
  ASSERT_TRUE(first->arrivals.WaitForCount(1));
  ASSERT_TRUE(second->arrivals.WaitForCount(1));
  EXPECT_EQ(daemon_->SourceMuted(kMic), true);
  EXPECT_TRUE(first->arrivals.Events()[0].muted);
  EXPECT_TRUE(first->arrivals.Events()[0].context == context);
  EXPECT_NE(first->arrivals.Threads()[0], std::this_thread::get_id());
  EXPECT_EQ(backend_->SetMute(kMic, true, standin::kGuidNull), S_FALSE);
  EXPECT_EQ(backend_->Volume(kMic)->muted, true);

  // From outside: a mute change, a value it already has (PulseAudio reports
  // no change then, nor do we), and a level change with the flag unchanged.
  ASSERT_TRUE(daemon_->Pactl({"set-source-mute", kMic, "0"}));
  ASSERT_TRUE(daemon_->Pactl({"set-source-mute", kMic, "0"}));
  ASSERT_TRUE(daemon_->Pactl({"set-source-volume", kMic, "50%"}));
  ASSERT_TRUE(first->arrivals.WaitForCount(3));
  ASSERT_TRUE(second->arrivals.WaitForCount(3));
  backend_->Flush();
  const auto events = first->arrivals.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[1].muted);
  EXPECT_FALSE(events[2].muted);
  EXPECT_NEAR(events[2].level, 0.5f, 0.01f);
  EXPECT_TRUE(other->arrivals.Events().empty());

  // One registration gone, the other still hears.
  EXPECT_EQ(backend_->UnregisterVolumeCallback(kMic, first), S_OK);
  EXPECT_EQ(backend_->SetLevel(kMic, 1.0f, standin::kGuidNull), S_OK);
  ASSERT_TRUE(second->arrivals.WaitForCount(4));
  backend_->Flush();
  EXPECT_EQ(first->arrivals.Events().size(), 3u);
  EXPECT_NEAR(second->arrivals.Events()[3].level, 1.0f, 0.01f);
  EXPECT_EQ(backend_->UnregisterVolumeCallback(kMic, first), E_NOTFOUND);
  for (const auto& [id, probe] : registered_) backend_->UnregisterVolumeCallback(id, probe);
}

TEST_F(PulseBackendTest, RemovedEndpointStaysKnownAsNotPresentAndComesBack) {
  const std::string temp = "hushkey_temp";
  auto load = [&]() -> std::optional<std::string> {
    auto module = daemon_->Pactl(
        {"load-module", "module-null-source", "source_name=" + temp, "description=Temporary"});
    if (module) module->erase(module->find_last_not_of(" \n") + 1);  // the module's number
    return module;
  };
  const auto module = load();
  ASSERT_TRUE(module);
  ASSERT_TRUE(backend_->OpenEndpoint(temp));  // found by name before its event is read
  VolumeProbe* probe = RegisterVolumeProbe(temp);

  ASSERT_TRUE(daemon_->Pactl({"unload-module", *module}));
  ASSERT_TRUE(
      Eventually([&] { return backend_->Facts(temp)->state == DWORD{DEVICE_STATE_NOTPRESENT}; }));
  EXPECT_EQ(backend_->Facts(temp)->friendlyName, "Temporary");
  EXPECT_TRUE(backend_->OpenEndpoint(temp));
  EXPECT_EQ(Activation(temp), standin::kDeviceInvalidated);  // as Windows answers
  EXPECT_EQ(backend_->Volume(temp), std::nullopt);
  EXPECT_TRUE(FAILED(backend_->SetMute(temp, true, standin::kGuidNull)));
  const auto active = backend_->EndpointIds(eCapture, DEVICE_STATE_ACTIVE);
  EXPECT_EQ(std::count(active.begin(), active.end(), temp), 0);
  const auto all = backend_->EndpointIds(eCapture, DEVICE_STATEMASK_ALL);
  EXPECT_EQ(std::count(all.begin(), all.end(), temp), 1);

  // Back under the same name: the registration hears its state again.
  const auto again = load();
  ASSERT_TRUE(again);
  ASSERT_TRUE(probe->arrivals.WaitForCount(1));
  EXPECT_FALSE(probe->arrivals.Events()[0].muted);
  EXPECT_EQ(backend_->Facts(temp)->state, DWORD{DEVICE_STATE_ACTIVE});
  EXPECT_TRUE(Activates(temp));
  for (const auto& [id, registered] : registered_)
    backend_->UnregisterVolumeCallback(id, registered);
  daemon_->Pactl({"unload-module", *again});
}

TEST_F(PulseBackendTest, WithoutServerEveryOperationFailsAndReconnectingRedeliversTheState) {
  VolumeProbe* probe = RegisterVolumeProbe(kMic);
  ClientProbe* client = RegisterClientProbe();

  daemon_->Kill();
  ASSERT_TRUE(Eventually([&] { return !backend_->Connected(); }));
  ASSERT_TRUE(Eventually([&] { return HasDefaultsOf(*client, eCapture, "null"); }));
  EXPECT_TRUE(HasDefaultsOf(*client, eRender, "null"));
  EXPECT_FALSE(backend_->OpenEndpoint(kMic));
  EXPECT_EQ(Activation(kMic), standin::kAudioServiceNotRunning);
  EXPECT_EQ(backend_->Volume(kMic), std::nullopt);
  EXPECT_TRUE(FAILED(backend_->SetMute(kMic, true, standin::kGuidNull)));
  EXPECT_EQ(backend_->DefaultEndpoint(eCapture, eConsole), std::nullopt);
  EXPECT_TRUE(FAILED(backend_->SetDefaultEndpoint(kWebcam, eConsole)));
  auto other = ComRef<VolumeProbe>(new VolumeProbe());
  EXPECT_TRUE(FAILED(backend_->RegisterVolumeCallback(kMic, other.Get())));
  EXPECT_EQ(backend_->Facts(kMic)->state, DWORD{DEVICE_STATE_NOTPRESENT});
  EXPECT_TRUE(backend_->EndpointIds(eAll, DEVICE_STATE_ACTIVE).empty());

  // The server comes back with the microphone muted: the registration hears it.
  daemon_->Setup().sources[0].muted = true;
  ASSERT_TRUE(daemon_->Start()) << daemon_->Failure();
  ASSERT_TRUE(backend_->WaitUntilConnected(20s));
  ASSERT_TRUE(Eventually([&] {
    const auto events = probe->arrivals.Events();
    return !events.empty() && events.back().muted;
  }));
  ASSERT_TRUE(Eventually([&] { return HasDefaultsOf(*client, eCapture, kMic); }));
  EXPECT_TRUE(HasDefaultsOf(*client, eRender, kSpeakers));
  EXPECT_EQ(backend_->Volume(kMic)->muted, true);
  EXPECT_EQ(backend_->Facts(kMic)->state, DWORD{DEVICE_STATE_ACTIVE});
  for (const auto& [id, registered] : registered_)
    backend_->UnregisterVolumeCallback(id, registered);
}

// A client told that an endpoint is back binds it at once, as a key does,
// from a thread of its own. The notification comes while the state read after
// reconnecting is still going on (the defaults come last, and the main loop
// reads nothing more while the client holds it), so the endpoint must work
// from the moment it is announced.
TEST_F(PulseBackendTest, EndpointAnnouncedBackAfterReconnectingWorksAtOnce) {
  // Shared with the client, which may be called until the backend goes.
  struct Binding {
    std::atomic<bool> announced{false};
    HRESULT activated = E_FAIL;
    HRESULT registered = E_FAIL;
    ComRef<VolumeProbe> probe{new VolumeProbe()};
  };
  auto binding = std::make_shared<Binding>();
  PulseAudioBackend* backend = backend_.get();
  ClientProbe* client = RegisterClientProbe([binding, backend](const std::string& id, DWORD state) {
    if (id != kMic || state != DEVICE_STATE_ACTIVE || binding->announced.exchange(true)) return;
    std::thread binder([binding, backend] {
      std::uint64_t activation = 0;
      binding->activated = backend->ActivateEndpointVolume(kMic, activation);
      binding->registered = backend->RegisterVolumeCallback(kMic, binding->probe.Get());
    });
    binder.join();
  });

  daemon_->Kill();
  ASSERT_TRUE(Eventually([&] { return !backend_->Connected(); }));
  daemon_->Setup().sources[0].muted = true;
  ASSERT_TRUE(daemon_->Start()) << daemon_->Failure();
  ASSERT_TRUE(backend_->WaitUntilConnected(20s));
  ASSERT_TRUE(Eventually([&] { return binding->announced.load(); }));
  // The results are written before the delivery ends.
  backend_->UnregisterEndpointClient(client);
  backend_->Flush();
  EXPECT_EQ(binding->activated, S_OK);
  EXPECT_EQ(binding->registered, S_OK);
  EXPECT_EQ(backend_->Volume(kMic)->muted, true);
  // The registration made from the announcement hears later changes.
  ASSERT_TRUE(daemon_->Pactl({"set-source-mute", kMic, "0"}));
  ASSERT_TRUE(Eventually([&] {
    const auto events = binding->probe->arrivals.Events();
    return !events.empty() && !events.back().muted;
  }));
  backend_->UnregisterVolumeCallback(kMic, binding->probe.Get());
}

// The table hears of another program's change only from the server's event.
// A change asked for before the table has read it (here: while the main loop
// is held in a notification, with the server's event queued behind it) is
// sent all the same, also when the table says the flag is so already.
TEST_F(PulseBackendTest, ChangeTheTableHasNotHeardOfYetDoesNotSwallowARequest) {
  std::mutex mutex;  // guards held and released
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  std::atomic<bool> holdNext{true};
  ComRef<VolumeProbe> probe(new VolumeProbe());
  // Runs on the main-loop thread: the first notification holds the loop.
  probe->onNotify = [&](const AUDIO_VOLUME_NOTIFICATION_DATA&) {
    if (!holdNext.exchange(false)) return;
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  const auto release = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  };
  ASSERT_EQ(backend_->RegisterVolumeCallback(kMic, probe.Get()), S_OK);

  ASSERT_TRUE(daemon_->Pactl({"set-source-volume", kMic, "50%"}));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return held; }));
  }
  ASSERT_TRUE(daemon_->Pactl({"set-source-mute", kMic, "1"}));  // behind the table's back

  std::optional<standin::VolumeState> read;
  std::atomic<bool> readDone{false};
  HRESULT unmuted = E_FAIL;
  std::thread presser([&] {
    read = backend_->Volume(kMic);
    readDone = true;
    unmuted = backend_->SetMute(kMic, false, standin::kGuidNull);
  });
  // The read does not wait for the held loop; the request does, so the loop
  // is let go once the presser has decided (or after 2 s, for a read that waits).
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!readDone && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  release();
  presser.join();

  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->muted) << "the read asked the server instead of the table";
  EXPECT_TRUE(SUCCEEDED(unmuted));
  EXPECT_TRUE(Eventually([&] { return daemon_->SourceMuted(kMic) == false; }))
      << "the unmute was swallowed";
  EXPECT_TRUE(Eventually([&] { return backend_->Volume(kMic)->muted == false; }));
  EXPECT_EQ(backend_->UnregisterVolumeCallback(kMic, probe.Get()), S_OK);
}

// A hung server is first noticed by a request, which waits the bound; the
// volume state is read from the table until then, and not after.
TEST_F(PulseBackendTest, HungServerCostsAtMostTheRoundTripTimeout) {
  PulseAudioBackend::Options options = Options();
  options.roundTripTimeout = 200ms;
  PulseAudioBackend backend(options);
  ASSERT_TRUE(backend.WaitUntilConnected(20s));

  daemon_->Pause();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(backend.Volume(kMic).has_value());
  EXPECT_TRUE(FAILED(backend.SetMute(kMic, true, standin::kGuidNull)));
  EXPECT_EQ(backend.Volume(kMic), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            15s);  // far below anything that would hang a key
  daemon_->Resume();
  ASSERT_TRUE(Eventually([&] { return backend.Volume(kMic).has_value(); }));
}

// A stalled server costs one bound, not one per call: after a round trip has
// run out of time, every later one fails at once until the server answers,
// the volume state is not answered for, and what is known (the endpoints, the
// defaults) is still given.
TEST_F(PulseBackendTest, StalledServerCostsOneBoundForAllCallsUntilItAnswers) {
  PulseAudioBackend::Options options = Options();
  options.roundTripTimeout = 1s;
  PulseAudioBackend backend(options);
  ASSERT_TRUE(backend.WaitUntilConnected(20s));

  daemon_->Pause();
  const auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < 10; ++call) {
    EXPECT_TRUE(FAILED(backend.SetMute(kMic, call % 2 == 0, standin::kGuidNull)));
    EXPECT_EQ(backend.Volume(kMic), std::nullopt);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, 5s) << "twenty calls waited "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                         << " ms";
  const auto ids = backend.EndpointIds(eCapture, DEVICE_STATEMASK_ALL);
  EXPECT_NE(std::find(ids.begin(), ids.end(), kMic), ids.end());
  EXPECT_EQ(backend.DefaultEndpoint(eCapture, eConsole), kMic);

  daemon_->Resume();
  ASSERT_TRUE(Eventually([&] { return backend.Volume(kMic).has_value(); }));
}

TEST(PulseBackendWithoutServer, EveryOperationFailsAtOnce) {
  PulseAudioBackend::Options options;
  options.server = "unix:/nonexistent/hushkey/native";
  const auto start = std::chrono::steady_clock::now();
  PulseAudioBackend backend(options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_FALSE(backend.Connected());
  EXPECT_TRUE(backend.CreateEnumerator());
  EXPECT_TRUE(backend.EndpointIds(eAll, DEVICE_STATEMASK_ALL).empty());
  EXPECT_FALSE(backend.OpenEndpoint("hushkey_mic"));
  EXPECT_EQ(backend.DefaultEndpoint(eCapture, eConsole), std::nullopt);
  // A notification client can still register, to hear of the server's arrival.
  ComRef<ClientProbe> client(new ClientProbe());
  EXPECT_EQ(backend.RegisterEndpointClient(client.Get()), S_OK);
  EXPECT_EQ(backend.UnregisterEndpointClient(client.Get()), S_OK);
}

}  // namespace
