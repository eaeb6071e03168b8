// Lookups, subscriptions and their destruction from several threads while
// notifications flow. Meant for the ThreadSanitizer and AddressSanitizer
// builds: a race, a use after free or a leaked notification object fails them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedAudioFixture.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/AudioDevices.h"
#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "audio/MuteControl.h"
#include "audio/internal/DeviceLookup.h"

namespace Velquist::Audio {
namespace {

using Testing::SimulatedAudioTest;

constexpr int kWorkers = 4;
constexpr int kIterations = 400;

// Shared by the callbacks, which may still run on the notification thread
// after a subscription is gone, so they hold it by shared ownership.
struct Observed {
  std::atomic<int> muteNotifications{0};
  std::atomic<int> defaultNotifications{0};
  std::atomic<int> deviceNotifications{0};
};

// Lets every worker start at once, so that first lookups of an id race.
class StartLine {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_.wait(lock, [&] { return isOpen_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      isOpen_ = true;
    }
    open_.notify_all();
  }

 private:
  std::mutex mutex_;  // guards isOpen_
  std::condition_variable open_;
  bool isOpen_ = false;
};

class AudioStressTest : public SimulatedAudioTest {};

TEST_F(AudioStressTest, ConcurrentUseWhileNotificationsFlow) {
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c", "d"}) {
    ids.push_back(AddEndpoint(name));
  }
  Sim().SetDefault(eCapture, eConsole, ids[0]);
  Sim().SetDefault(eCapture, eCommunications, ids[1]);
  // Comes and goes all through the test, while every thread uses it.
  const std::string churned = AddEndpoint("churned");
  Sim().Flush();  // the device subscriptions below are not to hear the setting up
  auto observed = std::make_shared<Observed>();

  // Counts mute notifications; reads the flag again as the actions do.
  auto muteCallback = [observed](const std::string& id) {
    return [observed, id](bool) {
      observed->muteNotifications.fetch_add(1);
      try {
        ReadMuteState(id);
      } catch (const device_error&) {
      }
    };
  };
  // Resolves the new default and subscribes to it briefly, from the
  // notification thread, as the device binding does on a default change.
  auto defaultCallback = [observed, muteCallback](AudioDeviceDirection direction,
                                                  AudioDeviceRole role, const std::string&) {
    observed->defaultNotifications.fetch_add(1);
    const std::string current = QueryDefaultDeviceId(direction, role);
    try {
      auto resubscription = SubscribeToMuteChanges(current, muteCallback(current));
    } catch (const device_error&) {
    }
  };

  // Activates afresh from the notification thread, as a key that rebinds does.
  auto deviceCallback = [observed, muteCallback](const DeviceChange& change) {
    observed->deviceNotifications.fetch_add(1);
    try {
      auto control = EndpointVolumeControl::Open(change.id);
      auto resubscription = control->SubscribeToMuteChanges(muteCallback(change.id));
      control->ReadMuteState();
    } catch (const device_error&) {
    }
  };

  // References to `observed` that the test's own callbacks hold.
  const long ownReferences = observed.use_count();

  StartLine start;
  std::atomic<bool> stop{false};
  std::thread otherProgram([&] {
    start.Wait();
    for (int round = 0; !stop.load(); ++round) {
      const std::string& id = ids[round % ids.size()];
      Sim().SetMuted(id, round % 2 == 0);
      Sim().SetVolume(id, (round % 10) / 10.0f);
      Sim().SetDefault(eCapture, round % 3 == 0 ? eCommunications : eConsole,
                       ids[(round + 1) % ids.size()]);
      switch (round % 4) {
        case 0:
          Sim().RemoveEndpoint(churned);
          break;
        case 1:
          Sim().AddEndpoint(Endpoint(churned));
          break;
        case 2:
          Sim().SetState(churned, DEVICE_STATE_UNPLUGGED);
          break;
        default:
          Sim().SetState(churned, DEVICE_STATE_ACTIVE);
          break;
      }
      // Keeps the queue short: changes made faster than they are delivered
      // would only pile up for the final Flush().
      Sim().Flush();
    }
  });

  std::vector<std::unique_ptr<VolumeChangeSubscription>> keptMute(kWorkers);
  std::vector<std::unique_ptr<DefaultChangeSubscription>> keptDefaults(kWorkers);
  std::vector<std::unique_ptr<DeviceChangeSubscription>> keptDevices(kWorkers);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&, worker] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      start.Wait();
      const std::string& ownId = ids[worker % ids.size()];
      keptMute[worker] = SubscribeToMuteChanges(ownId, muteCallback(ownId));
      keptDefaults[worker] = SubscribeToDefaultChanges(defaultCallback);
      keptDevices[worker] = SubscribeToDeviceChanges(deviceCallback);
      for (int i = 0; i < kIterations; ++i) {
        const std::string& id = ids[(worker + i) % ids.size()];
        ReadMuteState(id);
        QueryDeviceStatus(id);
        EXPECT_TRUE(LookupDevice(id));
        if (i % 2 == 0) {
          MuteEndpoint(ownId);
        } else {
          UnmuteEndpoint(ownId);
        }
        auto subscription = SubscribeToMuteChanges(id, muteCallback(id));
        // Every call on the endpoint that comes and goes may fail, none may crash.
        try {
          ReadMuteState(churned);
          if (i % 2 == 0) {
            MuteEndpoint(churned);
          }
          auto churnedSubscription = SubscribeToMuteChanges(churned, muteCallback(churned));
          auto control = EndpointVolumeControl::Open(churned);
          control->SetMuted(i % 2 != 0);
        } catch (const device_error&) {
        }
        if (i % 8 == 0) {
          EXPECT_NE(SubscribeToDeviceChanges(deviceCallback), nullptr);
        }
        if (i % 4 == 0) {
          auto defaults = SubscribeToDefaultChanges(defaultCallback);
          EXPECT_NE(defaults, nullptr);
          QueryDefaultDeviceId(AudioDeviceDirection::Input, AudioDeviceRole::Default);
        }
        if (i % 16 == 0) {
          const auto listed = ListAudioDevices(AudioDeviceDirection::Input).size();
          EXPECT_TRUE(listed == ids.size() || listed == ids.size() + 1) << listed;
        }
      }
    });
  }

  start.Open();
  for (std::thread& worker : workers) {
    worker.join();
  }
  stop.store(true);
  otherProgram.join();

  // One more change of each kind that the kept subscriptions must see:
  // the other program never leaves the communications role empty.
  Sim().SetMuted(ids[0], !Sim().Muted(ids[0]));
  Sim().SetDefault(eCapture, eCommunications, std::nullopt);
  Sim().Flush();
  EXPECT_GT(observed->muteNotifications.load(), 0);
  EXPECT_GT(observed->defaultNotifications.load(), 0);
  EXPECT_GT(observed->deviceNotifications.load(), 0);
  keptMute.clear();
  keptDefaults.clear();
  keptDevices.clear();
  Sim().Flush();

  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Sim().GetDeviceCalls(id), 1) << "concurrent first lookups asked more than once";
    EXPECT_EQ(Sim().ActivateCalls(id), 1);
    EXPECT_EQ(Sim().VolumeRegistrationCount(id), 0u);
  }
  EXPECT_EQ(Sim().EndpointRegistrationCount(), 0u);

  // Every notification object has been freed once the platform let go: each
  // held a copy of a callback that shares `observed`.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (observed.use_count() > ownReferences && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(observed.use_count(), ownReferences);
}

}  // namespace
}  // namespace Velquist::Audio
