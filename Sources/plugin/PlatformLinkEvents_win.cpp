#include "Sources/plugin/PlatformLinkEvents.h"

// The Windows audio system takes no part in the host link.
void TellPlatformRegistrationSent() {}
void TellPlatformLinkClosed() {}
