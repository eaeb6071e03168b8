// The face of a key whose target cannot be controlled (an endpoint that is
// not active, an id that names no endpoint, no volume control), as the
// "setImage" data URI. Built into the executable from
// bundle/art/key-unavailable.svg, so a key shows it even without the bundle.
#pragma once

#include <string>

#include "Sources/plugin/EmbeddedArt.h"

inline const std::string& UnavailableKeyImage() {
  return EmbeddedArt::PngDataUri("key-unavailable");
}

// The app key's face while its app records nothing on the key's microphones,
// from bundle/art/app-unavailable.svg.
inline const std::string& AppUnavailableKeyImage() {
  return EmbeddedArt::PngDataUri("app-unavailable");
}
