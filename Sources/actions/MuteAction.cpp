#include "Sources/actions/MuteAction.h"

void MuteAction::MuteStateDidChange(bool isMuted) { SetState(isMuted ? 0 : 1); }

// The key's new state arrives through the mute notification, so it shows the
// endpoint's real state.
void MuteAction::DoAction() { SetEndpointMuted(GetRealDeviceId(), true); }
