// What PlaySoundW was asked to play in this process, for tests.
#pragma once

#include <string>
#include <vector>

namespace standin {

// The native (slash) form of every path given to PlaySoundW, oldest first,
// e.g. "/opt/plugin/mute.wav". Recorded whether or not anything could play.
std::vector<std::string> RequestedSounds();
void ClearRequestedSounds();

}  // namespace standin
