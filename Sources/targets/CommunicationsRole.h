// Whether the audio system has a communications role of its own: Windows
// does; PulseAudio has one default per direction, so on it the communications
// microphone and speakers are only other names for the defaults and are not
// offered.
#pragma once

bool PlatformHasCommunicationsRole();
