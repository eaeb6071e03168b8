#include "Sources/targets/EndpointBinding.h"

#include <optional>

#include "Sources/targets/CoalescingMailbox.h"
#include "Sources/targets/PostWhileAlive.h"

using namespace Velquist::Audio;

EndpointBinding::~EndpointBinding() = default;

template <typename Task>
void EndpointBinding::IoThreadPoster::operator()(Task task) const {
  PostWhileAlive(ioContext, owner, [task = std::move(task)](Owner&) { task(); });
}

EndpointBinding::IoThreadPoster EndpointBinding::PosterToIoThread() const {
  return IoThreadPoster{owner.NotificationContext(), owner.WeakOwner()};
}

void EndpointBinding::Bind() {
  HUSHKEY_CHECK_THREAD(ioThread);
  // The old activation goes first: an owner that cannot be bound any more
  // must not go on showing another endpoint's state, and its notifications
  // are stale.
  const uint64_t generation = ++bindingGeneration;
  muteSubscription.reset();
  boundControl.reset();
  bindingFailed = true;
  auto control = EndpointVolumeControl::Open(realDeviceId);
  auto mailbox = std::make_shared<CoalescingMailbox<std::optional<VolumeState>>>();
  muteSubscription = control->SubscribeToVolumeChanges(
      // Called on the audio layer's notification thread: keeps the newest
      // state and queues one task for the I/O thread while none waits.
      [post = PosterToIoThread(), this, generation, mailbox](const VolumeState& state) {
        if (mailbox->Update([&state](std::optional<VolumeState>& pending) { pending = state; })) {
          post([this, generation, mailbox] {
            if (const auto latest = mailbox->Take()) {
              VolumeNotificationArrived(generation, *latest);
            }
          });
        }
      });
  boundControl = std::move(control);
  bindingFailed = false;
  owner.EndpointBound();
}

void EndpointBinding::Unbind() {
  HUSHKEY_CHECK_THREAD(ioThread);
  ++bindingGeneration;
  muteSubscription.reset();
  boundControl.reset();
}

bool EndpointBinding::IsAlive() const {
  if (!boundControl) {
    return false;
  }
  try {
    boundControl->ReadMuteState();
    return true;
  } catch (const device_error&) {
    return false;  // the activation died: the owner binds afresh
  }
}

// The binding's own activation answers for its endpoint with no cache
// lookup. One that died unnoticed (a driver reloaded across sleep, say) is
// replaced before the call.
bool EndpointBinding::ReadMuted() {
  HUSHKEY_CHECK_THREAD(ioThread);
  try {
    return boundControl->ReadMuteState();
  } catch (const endpoint_invalidated_error&) {
    Bind();
    return boundControl->ReadMuteState();
  }
}

void EndpointBinding::SetMuted(bool muted) {
  HUSHKEY_CHECK_THREAD(ioThread);
  try {
    boundControl->SetMuted(muted);
  } catch (const endpoint_invalidated_error&) {
    Bind();
    boundControl->SetMuted(muted);
  }
}

void EndpointBinding::FollowDefaults() {
  HUSHKEY_CHECK_THREAD(ioThread);
  // Called on the audio layer's notification thread.
  defaultChangeSubscription = SubscribeToDefaultChanges(
      [post = PosterToIoThread(), this](AudioDeviceDirection direction, AudioDeviceRole role,
                                        const std::string& id) {
        post([this, direction, role, id] { owner.DefaultEndpointDidChange(direction, role, id); });
      });
}

void EndpointBinding::WatchDevices() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (deviceChangeSubscription) {
    return;
  }
  // Called on the audio layer's notification thread.
  deviceChangeSubscription =
      SubscribeToDeviceChanges([post = PosterToIoThread(), this](const DeviceChange& change) {
        post([this, change] { DeviceDidChange(change); });
      });
}

void EndpointBinding::VolumeNotificationArrived(uint64_t generation, const VolumeState& state) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (generation != bindingGeneration) {
    return;  // from an activation the owner is no longer bound to
  }
  owner.EndpointVolumeDidChange(state);
}

void EndpointBinding::DeviceDidChange(const DeviceChange& change) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (change.id != realDeviceId || IsAlive()) {
    return;  // another endpoint, or the activation still works
  }
  // Gone or not active: the owner shows so. Back or new: it binds afresh.
  owner.BoundEndpointNeedsRebinding();
}
