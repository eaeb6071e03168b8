/*
 * Asks whichever backend is active at each call, caching nothing here.
 */
#include "Sources/targets/CommunicationsRole.h"
#include "runtime/AudioBackend.h"

bool PlatformHasCommunicationsRole() { return Standin::ActiveBackend().HasCommunicationsRole(); }
