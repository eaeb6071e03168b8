#include "Sources/ToggleMuteAction.h"

#include "Sources/FeedbackSound.h"
#include "sdk/ESDConnectionManager.h"

using namespace Velquist::Audio;

namespace {
constexpr std::chrono::nanoseconds kLongPress = std::chrono::milliseconds(500);
constexpr std::chrono::milliseconds kReleaseDelay{250};
}  // namespace

ToggleMuteAction::~ToggleMuteAction() { releaseTimer.reset(); }

void ToggleMuteAction::SettingsDidChange(const MuteActionSettings& oldSettings,
                                         const MuteActionSettings& newSettings) {
  pushToTalk = newSettings.ptt;
  BaseMuteAction::SettingsDidChange(oldSettings, newSettings);
}

void ToggleMuteAction::OnWillAppear() { MuteStateDidChange(ReadMuteState(GetRealDeviceId())); }

void ToggleMuteAction::MuteStateDidChange(bool isMuted) { SetState(isMuted ? 0 : 1); }

void ToggleMuteAction::DoAction() {
  const std::string id = GetRealDeviceId();
  if (ReadMuteState(id)) {
    UnmuteEndpoint(id);
    if (FeedbackSoundsEnabled()) {
      PlayUnmuteSound();
    }
  } else {
    MuteEndpoint(id);
    if (FeedbackSoundsEnabled()) {
      PlayMuteSound();
    }
  }
}

void ToggleMuteAction::OnKeyDown() {
  if (!pushToTalk) {
    return;
  }
  keyDownTime = std::chrono::steady_clock::now();
  AlertOnDeviceError([this] { DoAction(); });
}

void ToggleMuteAction::OnKeyUp() {
  if (!pushToTalk) {
    BaseMuteAction::OnKeyUp();
    return;
  }
  AlertOnDeviceError([this] { PushToTalkReleased(); });
}

void ToggleMuteAction::PushToTalkReleased() {
  const bool muted = ReadMuteState(GetRealDeviceId());
  const auto now = std::chrono::steady_clock::now();
  if (now - keyDownTime < kLongPress) {
    // A tap: the flip made at key-down stays.
    MuteStateDidChange(muted);
    return;
  }
  if (muted) {
    DoAction();
    return;
  }

  const auto ioContext = GetConnectionManager()->GetIOContext();
  if (!ioContext) {
    return;
  }
  // Replacing the timer cancels a flip still pending from an earlier release.
  releaseTimer = std::make_unique<asio::steady_timer>(*ioContext, kReleaseDelay);
  // Runs on the I/O thread. A wait that already completed cannot be
  // cancelled any more, so the handler also checks that its timer is still
  // the action's, and holds the action only weakly.
  const uint64_t armed = ++releaseTimersArmed;
  std::weak_ptr<BaseMuteAction> weakThis = weak_from_this();
  releaseTimer->async_wait([weakThis, armed](const asio::error_code& error) {
    const auto self = std::static_pointer_cast<ToggleMuteAction>(weakThis.lock());
    if (!error && self && self->releaseTimersArmed == armed) {
      self->ReleaseTimerFired();
    }
  });
}

void ToggleMuteAction::ReleaseTimerFired() {
  try {
    // The endpoint may have gone away between release and the delayed flip.
    AlertOnDeviceError([this] { DoAction(); });
  } catch (...) {
    // Nothing may escape into the I/O loop.
  }
}
