// The notification objects as the platform sees them: interface queries,
// reference counts and what they pass on. No simulated system is involved.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "audio/DeviceChanges.h"
#include "audio/LayerLog.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/EndpointChangeCOMCallback.h"
#include "audio/internal/PlatformIds.h"
#include "audio/internal/VolumeCOMCallback.h"

namespace Velquist::Audio {
namespace {

using Internal::ComPtr;

// Checks QueryInterface for IUnknown, the object's own interface and a
// foreign one, and that the reference count follows.
template <typename Object>
void ExpectInterfaceQueries(Object& object, const GUID& ownInterface) {
  // The caller must hold exactly one reference on entry and holds exactly one again on return. The
  // counts checked below are absolute, so any further outside reference would make them fail.
  void* out = nullptr;
  // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
  ASSERT_EQ(object.QueryInterface(Internal::kUnknownId, &out), S_OK);
  // The interface pointer must equal the address of the object itself, so the interface has to sit
  // at the very start of the object.
  EXPECT_EQ(out, static_cast<void*>(&object));
  ASSERT_EQ(object.QueryInterface(ownInterface, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(&object));
  // A non-null value beforehand makes the null check below meaningful: the refused query itself
  // must clear the pointer.
  out = &object;
  // A refused query must not add a reference either, or the AddRef below would return 5 instead of
  // 4.
  EXPECT_EQ(object.QueryInterface(Internal::kAudioEndpointVolumeId, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Two successful queries added two references to the one we hold.
  EXPECT_EQ(object.AddRef(), 4u);
  // These releases undo the AddRef and the two successful queries, which leaves the caller's own
  // reference.
  EXPECT_EQ(object.Release(), 3u);
  EXPECT_EQ(object.Release(), 2u);
  EXPECT_EQ(object.Release(), 1u);
}

// The callback's captured token shows when the object destroyed its callback.
struct Lifetime {
  // Members are initialized in declaration order, so the token has to come before the weak pointer
  // that watches it.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
};

TEST(VolumeCOMCallbackTest, AnswersInterfaceQueriesAndCountsReferences) {
  Lifetime lifetime;
  // Moving the token leaves the callback as its only strong owner, so the watch expires once the
  // last copy of the callback is destroyed.
  auto* object = new VolumeCOMCallback([token = std::move(lifetime.token)](const VolumeState&) {});
  // A new object starts with a count of zero. This first AddRef makes it 1, the single reference
  // that the helper expects.
  EXPECT_EQ(object->AddRef(), 1u);
  ExpectInterfaceQueries(*object, Internal::kAudioEndpointVolumeCallbackId);
  EXPECT_FALSE(lifetime.watch.expired());
  // The count reaches zero here and the object goes away with its callback, so it must not be used
  // after this line.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(lifetime.watch.expired());
}

TEST(VolumeCOMCallbackTest, PassesOnAnyNonZeroMuteFlagAndTheLevelWithinItsRange) {
  // Declared before the object because the callback refers to it; locals are destroyed in reverse
  // order, so the vector outlives the object.
  std::vector<VolumeState> received;
  ComPtr<VolumeCOMCallback> object(
      new VolumeCOMCallback([&](const VolumeState& state) { received.push_back(state); }));
  AUDIO_VOLUME_NOTIFICATION_DATA data{};
  // BOOL is an integer, so 2 and -1 also mean muted, and a comparison with TRUE would miss them.
  // Levels outside 0 to 1 are moved to the nearer bound: 1.5 arrives as 1.0 and -0.25 as 0.0,
  // while 0.42 passes unchanged.
  const std::pair<BOOL, float> notified[] = {{0, 0.5f},   {1, 0.0f}, {2, 1.0f},
                                             {-1, 0.42f}, {0, 1.5f}, {0, -0.25f}};
  for (const auto& [flag, level] : notified) {
    data.bMuted = flag;
    data.fMasterVolume = level;
    EXPECT_EQ(object->OnNotify(&data), S_OK);
  }
  const std::vector<VolumeState> expected = {{false, 0.5f}, {true, 0.0f},  {true, 1.0f},
                                             {true, 0.42f}, {false, 1.0f}, {false, 0.0f}};
  EXPECT_EQ(received, expected);
  EXPECT_EQ(object->OnNotify(nullptr), E_POINTER);
}

TEST(EndpointChangeCOMCallbackTest, AnswersInterfaceQueriesAndCountsReferences) {
  Lifetime lifetime;
  // The initializer holds two callbacks, first the one for default changes, then the one for
  // device changes. Either may be null, as this test and the ones below show.
  auto* object = new EndpointChangeCOMCallback(
      {[token = std::move(lifetime.token)](AudioDeviceDirection, AudioDeviceRole,
                                           const std::string&) {},
       nullptr});
  EXPECT_EQ(object->AddRef(), 1u);
  ExpectInterfaceQueries(*object, Internal::kMMNotificationClientId);
  EXPECT_FALSE(lifetime.watch.expired());
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(lifetime.watch.expired());
}

TEST(EndpointChangeCOMCallbackTest, MapsFlowsAndRolesAndSkipsMultimedia) {
  using Change = std::tuple<AudioDeviceDirection, AudioDeviceRole, std::string>;
  std::vector<Change> received;
  ComPtr<EndpointChangeCOMCallback> object(new EndpointChangeCOMCallback(
      {[&](AudioDeviceDirection direction, AudioDeviceRole role, const std::string& id) {
         received.emplace_back(direction, role, id);
       },
       nullptr}));
  EXPECT_EQ(object->OnDefaultDeviceChanged(eCapture, eConsole, L"{in}"), S_OK);
  EXPECT_EQ(object->OnDefaultDeviceChanged(eRender, eCommunications, L"{out}"), S_OK);
  // A flow that is neither capture nor render is reported as Output, and a null id arrives as an
  // empty string.
  EXPECT_EQ(object->OnDefaultDeviceChanged(eAll, eConsole, nullptr), S_OK);
  // The multimedia role is acknowledged with S_OK but adds no entry, so only three of the four
  // default changes are expected below.
  EXPECT_EQ(object->OnDefaultDeviceChanged(eCapture, eMultimedia, L"{in}"), S_OK);
  // Without a device callback, endpoint events report nothing.
  EXPECT_EQ(object->OnDeviceAdded(L"{in}"), S_OK);
  EXPECT_EQ(object->OnDeviceRemoved(L"{in}"), S_OK);
  EXPECT_EQ(object->OnDeviceStateChanged(L"{in}", DEVICE_STATE_DISABLED), S_OK);
  EXPECT_EQ(object->OnPropertyValueChanged(L"{in}", Internal::kDeviceFriendlyNameKey), S_OK);

  // Comparing the whole list checks the order and the absence of extra reports as well as the
  // mapping.
  EXPECT_EQ(received, (std::vector<Change>{
                          {AudioDeviceDirection::Input, AudioDeviceRole::Default, "{in}"},
                          {AudioDeviceDirection::Output, AudioDeviceRole::Communications, "{out}"},
                          {AudioDeviceDirection::Output, AudioDeviceRole::Default, ""}}));
}

TEST(EndpointChangeCOMCallbackTest, ReportsArrivalsRemovalsAndStatesButNoDefaults) {
  using Change = std::tuple<DeviceChangeKind, std::string, AudioDeviceStatus>;
  std::vector<Change> received;
  ComPtr<EndpointChangeCOMCallback> object(
      new EndpointChangeCOMCallback({nullptr, [&](const DeviceChange& change) {
                                       received.emplace_back(change.kind, change.id, change.state);
                                     }}));
  // An arrival carries no state of its own; the report gives Connected for it, and
  // DeviceNotPresent for a removal.
  EXPECT_EQ(object->OnDeviceAdded(L"{a}"), S_OK);
  EXPECT_EQ(object->OnDeviceStateChanged(L"{a}", DEVICE_STATE_UNPLUGGED), S_OK);
  EXPECT_EQ(object->OnDeviceStateChanged(L"{a}", DEVICE_STATE_DISABLED), S_OK);
  EXPECT_EQ(object->OnDeviceStateChanged(L"{a}", DEVICE_STATE_ACTIVE), S_OK);
  EXPECT_EQ(object->OnDeviceRemoved(L"{a}"), S_OK);
  EXPECT_EQ(object->OnDeviceRemoved(nullptr), S_OK);  // nothing to report
  // Without a default change callback this is accepted and reports nothing, so the list ends with
  // the removal.
  EXPECT_EQ(object->OnDefaultDeviceChanged(eCapture, eConsole, L"{a}"), S_OK);

  EXPECT_EQ(
      received,
      (std::vector<Change>{
          {DeviceChangeKind::Added, "{a}", AudioDeviceStatus::Connected},
          {DeviceChangeKind::StateChanged, "{a}", AudioDeviceStatus::DevicePresentNoConnection},
          {DeviceChangeKind::StateChanged, "{a}", AudioDeviceStatus::DeviceDisabled},
          {DeviceChangeKind::StateChanged, "{a}", AudioDeviceStatus::Connected},
          {DeviceChangeKind::Removed, "{a}", AudioDeviceStatus::DeviceNotPresent}}));
}

// A callback that throws must not reach the platform's thread, and what it
// threw is not dropped silently: the layer's log gets one line each.
std::vector<std::string> layerLog;

TEST(NotificationGuardTest, ThrowingCallbacksAreLoggedAndTheNotificationSucceeds) {
  // The log has static storage and outlives a single run, so lines from a repeated run must be
  // cleared first.
  layerLog.clear();
  SetLayerLogSink([](const std::string& line) { layerLog.push_back(line); });
  ComPtr<VolumeCOMCallback> volume(
      new VolumeCOMCallback([](const VolumeState&) { throw std::runtime_error("no room"); }));
  // An int is not a std::exception and has no message, so its log line can only speak of an
  // unknown exception. The two runtime errors are logged with their text.
  ComPtr<EndpointChangeCOMCallback> endpoints(new EndpointChangeCOMCallback(
      {[](AudioDeviceDirection, AudioDeviceRole, const std::string&) { throw 42; },
       [](const DeviceChange&) { throw std::runtime_error("gone"); }}));
  AUDIO_VOLUME_NOTIFICATION_DATA data{};
  EXPECT_EQ(volume->OnNotify(&data), S_OK);
  EXPECT_EQ(endpoints->OnDefaultDeviceChanged(eCapture, eConsole, L"{a}"), S_OK);
  EXPECT_EQ(endpoints->OnDeviceAdded(L"{a}"), S_OK);
  SetLayerLogSink(nullptr);
  // The lines follow the order of the three calls above, and each one names the kind of
  // notification that failed.
  EXPECT_EQ(layerLog, (std::vector<std::string>{
                          "A volume notification's callback failed: no room",
                          "A default change notification's callback failed with an unknown "
                          "exception",
                          "A device change notification's callback failed: gone"}));
}

}  // namespace
}  // namespace Velquist::Audio
