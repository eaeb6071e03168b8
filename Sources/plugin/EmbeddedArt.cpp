/*
 * Turns the embedded PNG bytes into data URIs: the first PngDataUri call encodes every image
 * through Base64 into one map, and the references it returns point into that map, so callers need
 * no copy.
 */
#include "Sources/plugin/EmbeddedArt.h"

#include <map>
#include <stdexcept>

namespace EmbeddedArt {

std::string Base64(const unsigned char* bytes, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    // Missing bytes count as zero bits: "M" (0x4D) splits into 19 and 16, so "TQ", and the two
    // absent bytes become "==".
    const unsigned long group = (static_cast<unsigned long>(bytes[i]) << 16) |
                                (left > 1 ? static_cast<unsigned long>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<unsigned long>(bytes[i + 2]) : 0);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text += left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return text;
}

const std::string& PngDataUri(const std::string& name) {
  // Encoded once, on first use; a function-local static is initialised by
  // exactly one thread and read-only afterwards.
  static const std::map<std::string, std::string> uris = [] {
    std::map<std::string, std::string> encoded;
    for (const EmbeddedArt::Image& image : EmbeddedArt::Images()) {
      encoded.emplace(image.name, "data:image/png;base64," + Base64(image.bytes, image.size));
    }
    return encoded;
  }();
  const auto found = uris.find(name);
  if (found == uris.end()) {
    throw std::out_of_range("no embedded image named " + name);
  }
  return found->second;
}

}  // namespace EmbeddedArt
