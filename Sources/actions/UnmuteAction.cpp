/*
 * Unmutes outright instead of toggling, with MuteAction's key states swapped.
 */
#include "Sources/actions/UnmuteAction.h"

void UnmuteAction::MuteStateDidChange(bool isMuted) { SetState(isMuted ? 1 : 0); }

void UnmuteAction::DoAction() { SetEndpointMuted(GetRealDeviceId(), false); }
