/*
 * Answers with a constant, so calling it needs no audio setup.
 */
#include "Sources/targets/CommunicationsRole.h"

bool PlatformHasCommunicationsRole() { return true; }
