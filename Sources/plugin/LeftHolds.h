// At the start: gives back what the holds of an earlier run left in the
// journal (a plug-in killed during a hold), each as its release would have,
// with one log line each. A record whose endpoint or session is not there
// stays in the journal until it is there at a later start or a day has
// passed. Runs on the I/O thread, after the registration and before any
// event, so before the first key shows.
#pragma once

#include <cstdint>

#include "Sources/holds/HoldJournal.h"
#include "Sources/holds/RememberedLevels.h"

// `now`: seconds since the epoch.
void GiveLeftHoldsBack(HoldJournal& journal, RememberedLevels& levels, std::int64_t now);
