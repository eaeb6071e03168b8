// Parsing of inbound text with a bound on nesting, so that no message can
// make later code (copies, comparisons, serialisation, all recursive in the
// JSON library) run out of stack. The host's messages nest fewer than 10
// levels.
//
//   const nlohmann::json message = ESDBoundedJson::Parse(text);  // throws on > 64 levels
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ESDBoundedJson {

// Objects and arrays may nest this many levels (a flat object is one level).
constexpr std::size_t kMaxDepth = 64;

// Thrown when the text nests deeper than the bound; parsing stopped there.
class depth_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document in `text`, built in one pass. Throws depth_error past
// `maxDepth` levels and the library's parse_error (or out_of_range for a
// number it cannot hold) for text that is not JSON.
nlohmann::json Parse(const std::string& text, std::size_t maxDepth = kMaxDepth);

}  // namespace ESDBoundedJson
