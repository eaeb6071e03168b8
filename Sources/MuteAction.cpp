#include "Sources/MuteAction.h"

#include "Sources/FeedbackSound.h"

using namespace Velquist::Audio;

void MuteAction::OnWillAppear() { MuteStateDidChange(ReadMuteState(GetRealDeviceId())); }

void MuteAction::MuteStateDidChange(bool isMuted) { SetState(isMuted ? 0 : 1); }

// The key's new state arrives through the mute notification, so it shows the
// endpoint's real state.
void MuteAction::DoAction() {
  const std::string id = GetRealDeviceId();
  if (ReadMuteState(id)) {
    return;
  }
  MuteEndpoint(id);
  if (FeedbackSoundsEnabled()) {
    PlayMuteSound();
  }
}
