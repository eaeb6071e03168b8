/*
 * Unmutes the key's endpoint, with an optional sound, but does nothing when that endpoint is
 * already live.
 */
#include "Sources/UnmuteAction.h"

#include "Sources/FeedbackSound.h"

using namespace Velquist::Audio;

void UnmuteAction::OnWillAppear() { MuteStateDidChange(ReadMuteState(GetRealDeviceId())); }

// Muted is state 1 here, whereas AppMuteAction shows muted as 0.
void UnmuteAction::MuteStateDidChange(bool isMuted) { SetState(isMuted ? 1 : 0); }

void UnmuteAction::DoAction() {
  const std::string id = GetRealDeviceId();
  if (!ReadMuteState(id)) {
    return;
  }
  UnmuteEndpoint(id);
  if (FeedbackSoundsEnabled()) {
    PlayUnmuteSound();
  }
}
