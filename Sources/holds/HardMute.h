// A hard mute's part beside the mute flag: the endpoint's level goes to 0,
// for drivers that go on passing sound while they report the flag set, and
// comes back when the endpoint is unmuted, but only while it is still 0: a
// level that someone changed meanwhile stands. The level comes back with its
// shape: each channel as it was, above 100 % where the platform allows.
//
//   TakeLevel(levels, id);      // level 0.42 remembered, the endpoint at 0
//   GiveLevelBack(levels, id);  // at 0.42 again, if it still read 0
//
// Those two raise the audio layer's device_error. Called on the I/O thread.
#pragma once

#include <string>

#include "Sources/holds/RememberedLevels.h"

// Remembers `id`'s level and sets it to 0. A level that is 0 already is left
// as it is and nothing is remembered, so an earlier remembered level stays.
// Returns whether a level was taken.
bool TakeLevel(RememberedLevels& levels, const std::string& id);

// Sets `id` to its remembered level while it reads 0; a level that is not 0
// stands and the remembered one is forgotten. Returns whether a level was set.
bool GiveLevelBack(RememberedLevels& levels, const std::string& id);
// The same for a hold, whose end takes the level again: the level is lent
// (RememberedLevels::Lend), so the host's copy keeps it meanwhile.
bool LendLevelBack(RememberedLevels& levels, const std::string& id);

// Once the stored levels have arrived: gives back the levels that unmutes
// asked for before, to each endpoint that is still live; one log line each.
// Never raises a device_error: an endpoint that fails keeps its level
// remembered, and its log line says why.
void GiveAwaitedLevelsBack(RememberedLevels& levels);
