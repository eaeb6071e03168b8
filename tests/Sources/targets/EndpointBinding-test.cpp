// The endpoint binding on its own, on the simulated audio system: a small
// owner records what the binding reports, and the test thread is the I/O
// thread, running what the notification callbacks posted.
#include "Sources/targets/EndpointBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LinkedManager.h"
#include "audio/SimulatedAudioFixture.h"
#include "sdk/ESDBasePlugin.h"
#include "sdk/ESDLog.h"
#include "support/PluginMessages.h"

namespace {

using namespace Velquist::Audio;
using Events = std::vector<std::string>;

// Reports as words: "bound", "muted", "live", "unavailable", "default <id>".
class RecordingOwner final : public EndpointBinding::Owner,
                             public std::enable_shared_from_this<RecordingOwner> {
 public:
  explicit RecordingOwner(std::shared_ptr<asio::io_context> io) : io(std::move(io)) {}

  std::shared_ptr<asio::io_context> NotificationContext() const override { return io; }
  std::weak_ptr<Owner> WeakOwner() override { return weak_from_this(); }
  void EndpointBound() override { events.push_back("bound"); }
  void EndpointVolumeDidChange(const VolumeState& state) override {
    events.push_back(state.isMuted ? "muted" : "live");
    if (raiseOnVolume) {
      throw std::runtime_error("the owner raised");
    }
  }
  // As an action does: binds afresh, or shows that it cannot.
  void BoundEndpointNeedsRebinding() override {
    try {
      binding.Bind();
    } catch (const device_error&) {
      events.push_back("unavailable");
    }
  }
  void DefaultEndpointDidChange(AudioDeviceDirection direction, AudioDeviceRole role,
                                const std::string& id) override {
    if (direction == AudioDeviceDirection::Input && role == AudioDeviceRole::Default) {
      events.push_back("default " + id);
    }
  }

  EndpointBinding binding{*this};
  Events events;
  bool raiseOnVolume = false;

 private:
  std::shared_ptr<asio::io_context> io;
};

class EndpointBindingTest : public Testing::SimulatedAudioTest {
 protected:
  void SetUp() override {
    SimulatedAudioTest::SetUp();
    micA = AddEndpoint("a");
    micB = AddEndpoint("b");
    Sim().SetDefault(eCapture, eConsole, micA);
    Sim().Flush();
    owner = std::make_shared<RecordingOwner>(io);
  }
  void TearDown() override {
    owner.reset();  // unregisters before the simulator is emptied
    SimulatedAudioTest::TearDown();
  }

  EndpointBinding& Binding() { return owner->binding; }

  // Binds to `id` and forgets the report of it.
  void BindTo(const std::string& id) {
    Binding().SetEndpointId(id);
    Binding().Bind();
    ASSERT_EQ(Reports(), Events{"bound"});
  }

  // What the binding reported since the last call, the notifications of
  // every change made so far included.
  Events Reports() {
    Sim().Flush();
    io->restart();
    io->poll();
    return std::exchange(owner->events, {});
  }

  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
  std::shared_ptr<RecordingOwner> owner;
  std::string micA;
  std::string micB;
};

TEST_F(EndpointBindingTest, BoundEndpointIsReadSetAndHeard) {
  BindTo(micA);
  EXPECT_TRUE(Binding().IsBoundTo(micA));
  EXPECT_FALSE(Binding().IsBoundTo(micB));

  // Another program's change of the bound endpoint is heard; another's is not.
  Sim().SetMuted(micB, true);
  Sim().SetMuted(micA, true);
  EXPECT_EQ(Reports(), Events{"muted"});
  EXPECT_TRUE(Binding().ReadMuted());

  Binding().SetMuted(false);
  EXPECT_FALSE(Sim().Muted(micA));
  EXPECT_EQ(Reports(), Events{"live"});
}

TEST_F(EndpointBindingTest, ReportsDefaultChangesOnlyWhileFollowing) {
  BindTo(micA);
  Binding().FollowDefaults();
  Sim().SetDefault(eCapture, eConsole, micB);
  EXPECT_EQ(Reports(), Events{"default " + micB});

  Binding().StopFollowingDefaults();
  Sim().SetDefault(eCapture, eConsole, micA);
  EXPECT_EQ(Reports(), Events{});
}

TEST_F(EndpointBindingTest, EndpointThatLeavesAndReturnsIsBoundAfresh) {
  BindTo(micA);
  Binding().WatchDevices();
  // Another endpoint's comings and goings leave the binding alone.
  Sim().SetState(micB, DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(Reports(), Events{});

  Sim().SetState(micA, DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(Reports(), Events{"unavailable"});
  EXPECT_FALSE(Binding().IsBound());
  // Nor, while it has no activation, do another endpoint's.
  Sim().SetState(micB, DEVICE_STATE_ACTIVE);
  EXPECT_EQ(Reports(), Events{});

  Sim().SetState(micA, DEVICE_STATE_ACTIVE);
  EXPECT_EQ(Reports(), Events{"bound"});
  // The new activation is heard, as the one before the departure is not.
  Sim().SetMuted(micA, true);
  EXPECT_EQ(Reports(), Events{"muted"});
}

TEST_F(EndpointBindingTest, ActivationThatDiedUnnoticedIsReplacedBeforeTheCall) {
  const std::vector<std::pair<const char*, std::function<void(EndpointBinding&)>>> calls = {
      {"read", [](EndpointBinding& binding) { EXPECT_FALSE(binding.ReadMuted()); }},
      {"set", [](EndpointBinding& binding) { binding.SetMuted(true); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Sim().SetMuted(micA, false);
    Reports();  // what the last case's binding heard of it
    BindTo(micA);
    Sim().InvalidateInterfaces(micA);  // as a driver reloaded across sleep does
    EXPECT_FALSE(Binding().IsAlive());

    call(Binding());
    EXPECT_TRUE(Binding().IsAlive());
    // The fresh activation hears the change the call made, or the next one.
    Sim().SetMuted(micA, !Sim().Muted(micA));
    const Events reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), "bound");
    EXPECT_EQ(reports.back(), Sim().Muted(micA) ? "muted" : "live");
  }
}

TEST_F(EndpointBindingTest, NotificationsOfAnEarlierActivationAreDropped) {
  const std::vector<std::pair<const char*, std::function<void(EndpointBinding&)>>> ends = {
      {"bound again", [](EndpointBinding& binding) { binding.Bind(); }},
      {"unbound", [](EndpointBinding& binding) { binding.Unbind(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    Sim().SetMuted(micA, false);
    Reports();  // what the last case's binding heard of it
    BindTo(micA);
    // The notification is on its way to the I/O thread when the activation ends.
    Sim().SetMuted(micA, true);
    Sim().Flush();
    end(Binding());
    const Events reports = Reports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "muted"), 0);
  }
}

// What the owner raises while handling a notification stops on the I/O
// thread with a log line, and the next notification is heard.
TEST_F(EndpointBindingTest, NotificationWhoseHandlingRaisesIsLoggedAndTheNextOneHeard) {
  ESDBasePlugin plugin;
  LinkedManager link(&plugin);  // detaches the logger when it goes
  ASSERT_TRUE(link.Start());
  ESDLog::AttachConnectionManager(&link.manager);
  BindTo(micA);

  owner->raiseOnVolume = true;
  Sim().SetMuted(micA, true);
  EXPECT_EQ(Reports(), Events{"muted"});
  EXPECT_EQ(link.WaitForTexts(1),
            std::vector<std::string>{PluginMessages::LogText(
                "PostWhileAlive.h: An audio notification's handling stopped: the owner raised")});

  owner->raiseOnVolume = false;
  Sim().SetMuted(micA, false);
  EXPECT_EQ(Reports(), Events{"live"});
}

}  // namespace
