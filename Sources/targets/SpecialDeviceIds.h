// The special device ids. A key whose "deviceID" is one of the first four
// follows the system's current default endpoint of that direction and role;
// AllInputs stands for every active capture endpoint, now and later. The
// texts are stored in users' key settings and never change, which is why
// their prefix differs from the plug-in's.
#pragma once

#include <string>

#include "audio/AudioDeviceTypes.h"

namespace SpecialDeviceIds {
extern const std::string DefaultInput;          // "com.velquist.calmline.deviceIds.defaultInput"
extern const std::string DefaultOutput;         // "...defaultOutput"
extern const std::string CommunicationsInput;   // "...communicationsInput"
extern const std::string CommunicationsOutput;  // "...communicationsOutput"
extern const std::string AllInputs;             // "...allInputs"
}  // namespace SpecialDeviceIds

// The endpoint id that a setting denotes now: a special id resolves to the
// current default ("" when there is none), any other id (AllInputs too, which
// is no default) is returned as is.
std::string MapSpecialDeviceId(const std::string& id);

// The special id of a direction and role, e.g. (Input, Communications) ->
// "com.velquist.calmline.deviceIds.communicationsInput"; "" for other values.
std::string SpecialDeviceIdFor(Velquist::Audio::AudioDeviceDirection direction,
                               Velquist::Audio::AudioDeviceRole role);
