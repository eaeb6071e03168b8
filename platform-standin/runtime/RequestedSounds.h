// What PlaySoundW was asked to play in this process, for tests.
#pragma once

#include <string>
#include <vector>

namespace standin {

// The native (slash) form of every path given to PlaySoundW, oldest first,
// e.g. "/opt/plugin/mute.wav", and for a sound from memory "memory:" and its
// bytes in hexadecimal, e.g. "memory:52494646...". Recorded whether or not
// anything could play. HUSHKEY_SOUND_LOG, when set, names a file that gets
// the same, one line each, from every process.
std::vector<std::string> RequestedSounds();
void ClearRequestedSounds();

}  // namespace standin
