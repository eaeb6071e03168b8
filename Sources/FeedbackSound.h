// The feedback sounds that accompany a change made by a key: "mute.wav" and
// "unmute.wav" in the plug-in folder, played asynchronously; silence when
// the file cannot be played.
#pragma once

#include <string>

void PlayFeedbackSound(const std::string& fileName);
inline void PlayMuteSound() { PlayFeedbackSound("mute.wav"); }
inline void PlayUnmuteSound() { PlayFeedbackSound("unmute.wav"); }
