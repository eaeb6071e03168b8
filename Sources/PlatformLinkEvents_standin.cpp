/*
 * Passes both host link events on to the active audio backend.
 */
#include "Sources/PlatformLinkEvents.h"
#include "runtime/AudioBackend.h"

void TellPlatformRegistrationSent() { standin::ActiveBackend().HostLinkRegistered(); }

void TellPlatformLinkClosed() { standin::ActiveBackend().HostLinkClosed(); }
