// The images that the executable carries itself, rendered from bundle/art/ at
// build time (cmake/EmbeddedArt.cmake), so that the plug-in can show them
// without the bundle's image files.
//
//   const std::string& icon = EmbeddedArt::PngDataUri("dial-muted");
//   // "data:image/png;base64,iVBORw0KGgo..."
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace EmbeddedArt {

// One image of the generated table: its name and its PNG bytes.
struct Image {
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
};

// Defined by the generated source.
const std::vector<Image>& Images();

}  // namespace EmbeddedArt

namespace EmbeddedArt {

// The image as a PNG data URI. Throws std::out_of_range for a name that the
// build did not embed. Safe from any thread.
const std::string& PngDataUri(const std::string& name);

// RFC 4648 base64 with padding, e.g. "Man" -> "TWFu", "M" -> "TQ==".
std::string Base64(const unsigned char* bytes, std::size_t size);

}  // namespace EmbeddedArt
