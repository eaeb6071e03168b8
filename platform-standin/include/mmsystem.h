// Linux stand-in for the multimedia sound function.
#pragma once

#include <windows.h>

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_NOSTOP 0x0010
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000

extern "C" {
// Starts playing the PCM WAV file at pszSound on the process's audio system
// and returns at once (also without SND_ASYNC); a missing file gives silence
// and FALSE, a file that is not PCM audio or an audio system that cannot play
// also a diagnostic line (a server that turns out to be unreachable: the line
// only). Paths in Windows form (backslashes) are accepted. With SND_MEMORY,
// pszSound points to a whole WAV file in memory (its length comes from the
// RIFF header), which is copied before the call returns. A null pszSound
// stops the sound that plays and returns TRUE.
BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
}
