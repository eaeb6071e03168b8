// What a dial's touch strip shows for its endpoint, as the payload of
// "setFeedback" for the built-in layout "$B1":
//   {"icon":"data:image/png;base64,...","indicator":42,"title":"Headset Microphone",
//    "value":"42 %"}
// "value" is "Muted" (in the host's language) while the endpoint is muted;
// "indicator" is the level either way.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "audio/MuteControl.h"

// The built-in layout whose items the strip sets.
inline constexpr const char* kDialLayout = "$B1";

// The level as a whole percentage, 0..100, e.g. 0.42 -> 42.
int LevelPercent(float level);

nlohmann::json DialStripFeedback(const std::string& title,
                                 const Velquist::Audio::VolumeState& state);

// The strip of a dial whose endpoint cannot be controlled:
//   {"icon":<the unavailable art>,"indicator":0,"title":"Headset Microphone","value":"—"}
nlohmann::json DialUnavailableFeedback(const std::string& title);
