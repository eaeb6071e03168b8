// The app key's watch over the audio system: the sessions on the endpoint it
// watches ("" for every capture endpoint), the endpoints that come, go or
// change state, and the system's defaults; and the generation that tells the
// current session subscription's notifications from an earlier one's. What
// the key knows of the sessions, and what it does with a change, stay the
// owner's.
//
//   class Key : public AppSessionBinding::Owner { AppSessionBinding binding{*this}; ... };
//   binding.Watch(target);   // throws device_error; then list the sessions
//
// Threads: a binding has one owner, the I/O thread, which makes, uses and
// destroys it; no lock guards it. The audio layer calls the subscriptions'
// callbacks on its notification thread, where they only post to the I/O
// thread (PostWhileAlive), holding the owner weakly; a posted task that finds
// the owner alive finds the binding alive, as it is the owner's member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/AppSessions.h"
#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "sdk/ESDWebSocket.h"
#include "sdk/ThreadChecker.h"

class AppSessionBinding {
 public:
  // What the binding tells its owner. Every call comes on the I/O thread.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The I/O thread's context; null: the binding hears no notifications.
    virtual std::shared_ptr<asio::io_context> NotificationContext() const = 0;
    // The owner as a posted notification finds it: gone, and it is dropped.
    virtual std::weak_ptr<Owner> WeakOwner() = 0;
    // An endpoint arrived, left or changed state: the sessions the key sees
    // may have changed.
    virtual void DevicesDidChange() = 0;
    // The system's default for `direction` and `role` changed.
    virtual void DefaultDidChange(Velquist::Audio::AudioDeviceDirection direction,
                                  Velquist::Audio::AudioDeviceRole role) = 0;
    // A session on the watched endpoint started, changed or ended; only the
    // current subscription's.
    virtual void SessionDidChange(const Velquist::Audio::AppSessionChange& change) = 0;
    // Watching the devices or the defaults failed; the binding goes on
    // without that subscription.
    virtual void WatchFailed(const char* what, const Velquist::Audio::device_error& error) = 0;
  };

  explicit AppSessionBinding(Owner& owner) : owner(owner) {}
  AppSessionBinding(const AppSessionBinding&) = delete;
  AppSessionBinding& operator=(const AppSessionBinding&) = delete;
  ~AppSessionBinding();

  // Watches the devices and the defaults if it does not yet, and the
  // sessions on `target` afresh (nullopt: on none); the earlier session
  // subscription's notifications are dropped from now on. Raises
  // device_error when the sessions cannot be watched, which leaves none
  // watched but `target` taken as the watched one.
  void Watch(const std::optional<std::string>& target);
  // The target of the last Watch; nullopt also before the first.
  const std::optional<std::string>& Target() const { return target; }
  // Ends every subscription; what they posted is dropped.
  void Stop();

 private:
  // On the I/O thread, posted by the session subscription of `generation`.
  void SessionNotificationArrived(std::uint64_t generation,
                                  const Velquist::Audio::AppSessionChange& change);

  Owner& owner;
  std::optional<std::string> target;
  std::unique_ptr<Velquist::Audio::AppSessionSubscription> sessionSubscription;
  std::unique_ptr<Velquist::Audio::DeviceChangeSubscription> deviceSubscription;
  std::unique_ptr<Velquist::Audio::DefaultChangeSubscription> defaultSubscription;
  // Counts Watch and Stop; a session notification of an earlier one is stale.
  std::uint64_t generation = 0;
  // The I/O thread, bound at the first call; every member above is touched
  // there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
};
