#include "Sources/targets/AppSessionBinding.h"

#include "Sources/targets/PostWhileAlive.h"

using namespace Velquist::Audio;

AppSessionBinding::~AppSessionBinding() = default;

void AppSessionBinding::Watch(const std::optional<std::string>& newTarget) {
  HUSHKEY_CHECK_THREAD(ioThread);
  const std::uint64_t watched = ++generation;
  sessionSubscription.reset();
  target = newTarget;
  const auto ioContext = owner.NotificationContext();
  const std::weak_ptr<Owner> weakOwner = owner.WeakOwner();
  if (!deviceSubscription) {
    try {
      // Runs on the notification thread: it only posts.
      deviceSubscription = SubscribeToDeviceChanges([ioContext, weakOwner](const DeviceChange&) {
        PostWhileAlive(ioContext, weakOwner, [](Owner& o) { o.DevicesDidChange(); });
      });
    } catch (const device_error& error) {
      owner.WatchFailed("watching the devices failed", error);
    }
  }
  if (!defaultSubscription) {
    try {
      // Runs on the notification thread: it only posts.
      defaultSubscription = SubscribeToDefaultChanges(
          [ioContext, weakOwner](AudioDeviceDirection direction, AudioDeviceRole role,
                                 const std::string&) {
            PostWhileAlive(ioContext, weakOwner,
                           [direction, role](Owner& o) { o.DefaultDidChange(direction, role); });
          });
    } catch (const device_error& error) {
      owner.WatchFailed("following the default microphone failed", error);
    }
  }
  if (!target) {
    return;
  }
  // Runs on the notification thread: it only posts. The binding is the
  // owner's member, so an owner found alive has it alive too.
  sessionSubscription = SubscribeToAppSessions(
      *target, [this, ioContext, weakOwner, watched](const AppSessionChange& change) {
        PostWhileAlive(ioContext, weakOwner, [this, watched, change](Owner&) {
          SessionNotificationArrived(watched, change);
        });
      });
}

void AppSessionBinding::Stop() {
  HUSHKEY_CHECK_THREAD(ioThread);
  ++generation;  // what the old subscription posted is stale
  sessionSubscription.reset();
  deviceSubscription.reset();
  defaultSubscription.reset();
}

void AppSessionBinding::SessionNotificationArrived(std::uint64_t watched,
                                                   const AppSessionChange& change) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (watched != generation) {
    return;  // from a subscription the key no longer holds
  }
  owner.SessionDidChange(change);
}
