// The feedback sounds that accompany a change made by a key: a custom WAV
// file when the key names one, else "mute.wav" or "unmute.wav" in the
// plug-in folder, scaled to the key's volume in memory and played
// asynchronously; silence when nothing can be played.
//   PlayFeedbackSound(FeedbackSound::Mute, 60, "");  // the bundled sound at 60 %
#pragma once

#include <string>

enum class FeedbackSound { Mute, Unmute };

// volume: 0 (nothing is played) to 100. customPath: an absolute path, or ""
// for the bundled sound. A custom file that cannot be played (missing,
// unreadable, over 2 MB, a size field that claims more than the file holds,
// a format outside what PcmWav.h plays) gives the bundled sound and one log
// line saying why. A bundled file that cannot be read is handed to the
// system by name, which plays nothing when it is missing; one that is read
// but refused plays nothing, with one log line. What the system gets is
// always the rebuilt buffer, never the file's own header. The caller makes
// its mute change first: nothing here can undo or delay it. Runs on the I/O
// thread only.
void PlayFeedbackSound(FeedbackSound sound, int volume, const std::string& customPath);
