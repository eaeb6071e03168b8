// What PlaySoundW was asked to play in this process, for tests.
#pragma once

#include <string>
#include <vector>

namespace Standin {

// The native (slash) form of every path given to PlaySoundW, oldest first,
// e.g. "/opt/plugin/mute.wav", and for a sound from memory "memory:" and its
// bytes in hexadecimal, e.g. "memory:52494646...". Recorded whether or not
// anything could play. Only the newest 64 are kept, and only once
// ClearRequestedSounds() has been called: a process that never calls it (the
// plug-in itself) keeps nothing. HUSHKEY_SOUND_LOG, when set, names a file
// that gets the same, one line each, from every process, all of them.
std::vector<std::string> RequestedSounds();
// Empties the record, and keeps it from then on.
void ClearRequestedSounds();

}  // namespace Standin
