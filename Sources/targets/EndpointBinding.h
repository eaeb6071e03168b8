// The binding of one action (a single key or the dial) to one endpoint: the
// endpoint's id (realDeviceId), one activation of its volume control, the
// subscriptions that keep the action in step with it (its volume changes,
// the system's default changes, endpoints arriving and leaving), the
// generation that tells the current activation's notifications from stale
// ones, the one liveness probe and the rebinding.
//
//   class Key : public EndpointBinding::Owner { EndpointBinding binding{*this}; ... };
//   binding.SetEndpointId(id);
//   binding.Bind();  // throws device_error when `id` cannot be bound
//
// Threads: a binding has one owner, the I/O thread, which makes, uses and
// destroys it; no lock guards it. The audio layer calls the notification
// callbacks on its own threads, where they do nothing but post their
// arguments to the I/O thread (PostWhileAlive), holding the owner by a weak
// reference; there the binding and its owner handle them like any other
// event. So nothing can deadlock with a subscription that is being
// destroyed. The binding must be a member of its owner: a posted task that
// finds the owner alive finds the binding alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "audio/MuteControl.h"
#include "sdk/ESDWebSocket.h"
#include "sdk/ThreadChecker.h"

class EndpointBinding {
 public:
  // What the binding tells its owner. Every call comes on the I/O thread.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The I/O thread's context; null: the binding hears no notifications.
    virtual std::shared_ptr<asio::io_context> NotificationContext() const = 0;
    // The owner as a posted notification finds it: gone, and it is dropped.
    virtual std::weak_ptr<Owner> WeakOwner() = 0;
    // A new activation is in place (after any Bind that succeeds).
    virtual void EndpointBound() = 0;
    // The current activation reported its endpoint's state.
    virtual void EndpointVolumeDidChange(const Velquist::Audio::VolumeState& state) = 0;
    // The bound endpoint changed its state (it left, returned or was replaced)
    // and the activation no longer answers, or there is none: rebind.
    virtual void BoundEndpointNeedsRebinding() = 0;
    // The system's default for `direction` and `role` is now `id` ("" when
    // no endpoint holds the role); only while following the defaults.
    virtual void DefaultEndpointDidChange(Velquist::Audio::AudioDeviceDirection direction,
                                          Velquist::Audio::AudioDeviceRole role,
                                          const std::string& id) = 0;
  };

  explicit EndpointBinding(Owner& owner) : owner(owner) {}
  EndpointBinding(const EndpointBinding&) = delete;
  EndpointBinding& operator=(const EndpointBinding&) = delete;
  // Unregisters the device-change, default-change and volume subscriptions,
  // in that order, before the activation goes.
  ~EndpointBinding();

  // The endpoint to bind, e.g. "{0.0.1.00000000}.{a1}"; "" while unbound.
  const std::string& RealDeviceId() const { return realDeviceId; }
  // Names the endpoint that the next Bind opens; the current activation stays.
  void SetEndpointId(std::string id) { realDeviceId = std::move(id); }

  // Whether an activation of `id` is in place.
  bool IsBoundTo(const std::string& id) const { return boundControl && id == realDeviceId; }
  bool IsBound() const { return muteSubscription != nullptr; }
  // The last Bind raised: there is no activation of realDeviceId.
  bool BindingFailed() const { return bindingFailed; }

  // Drops the current activation, then opens realDeviceId and subscribes to
  // its volume changes; from now on only the new activation's notifications
  // reach the owner. Tells the owner EndpointBound. Raises device_error for
  // an endpoint that cannot be bound, which leaves none bound.
  void Bind();
  // Drops the activation; its notifications already posted are dropped too.
  void Unbind();
  // The liveness probe: whether the activation still answers. One that
  // died unnoticed (across sleep, say, or with its endpoint) does not.
  bool IsAlive() const;

  // The bound endpoint's flag through the activation. An activation that
  // died unnoticed is bound afresh first, so that the owner hears the change
  // it makes. Raise device_error.
  bool ReadMuted();
  void SetMuted(bool muted);

  // Reports the system's default changes to the owner, until stopped;
  // following anew replaces the earlier subscription. A failed registration
  // leaves the binding not following.
  void FollowDefaults();
  void StopFollowingDefaults() { defaultChangeSubscription.reset(); }
  // Watches the bound endpoint's arrivals, departures and state changes,
  // until stopped; watching already is kept.
  void WatchDevices();
  void StopWatchingDevices() { deviceChangeSubscription.reset(); }

  // The generation of the current activation; each Bind and Unbind counts up.
  uint64_t Generation() const { return bindingGeneration; }

 private:
  // Copied into the notification callbacks: posts a task to the I/O thread
  // that runs there only while the owner lives.
  struct IoThreadPoster {
    std::shared_ptr<asio::io_context> ioContext;
    std::weak_ptr<Owner> owner;
    template <typename Task>
    void operator()(Task task) const;
  };
  IoThreadPoster PosterToIoThread() const;

  // On the I/O thread, posted by the notification callbacks.
  void VolumeNotificationArrived(uint64_t generation, const Velquist::Audio::VolumeState& state);
  void DeviceDidChange(const Velquist::Audio::DeviceChange& change);

  Owner& owner;
  std::string realDeviceId;
  // The bound endpoint's activation, empty while nothing is bound.
  std::unique_ptr<Velquist::Audio::EndpointVolumeControl> boundControl;
  // The activation's volume notifications; set exactly when boundControl is.
  std::unique_ptr<Velquist::Audio::VolumeChangeSubscription> muteSubscription;
  std::unique_ptr<Velquist::Audio::DefaultChangeSubscription> defaultChangeSubscription;
  std::unique_ptr<Velquist::Audio::DeviceChangeSubscription> deviceChangeSubscription;
  bool bindingFailed = false;
  // A notification posted by an earlier activation than the current one is
  // stale and is dropped.
  uint64_t bindingGeneration = 0;
  // The I/O thread, bound at the first operation; every member above is
  // touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
};
