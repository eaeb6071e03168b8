#include "sdk/ESDBoundedJson.h"

namespace {

using nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// The library's own document builder, stopped at the first object or array
// that would go past the bound. The parser calls these through the static
// type, so hiding the base's members is enough.
class DepthLimitedBuilder : public DomBuilder {
 public:
  DepthLimitedBuilder(json& root, std::size_t maxDepth) : DomBuilder(root), maxDepth(maxDepth) {}

  bool start_object(std::size_t elements) { return Enter() && DomBuilder::start_object(elements); }
  bool start_array(std::size_t elements) { return Enter() && DomBuilder::start_array(elements); }
  bool end_object() {
    --depth;
    return DomBuilder::end_object();
  }
  bool end_array() {
    --depth;
    return DomBuilder::end_array();
  }

  bool Exceeded() const { return exceeded; }

 private:
  bool Enter() {
    if (depth == maxDepth) {
      exceeded = true;
      return false;
    }
    ++depth;
    return true;
  }

  const std::size_t maxDepth;
  std::size_t depth = 0;
  bool exceeded = false;
};

}  // namespace

namespace ESDBoundedJson {

json Parse(const std::string& text, std::size_t maxDepth) {
  json document;
  DepthLimitedBuilder builder(document, maxDepth);
  // Parse errors raise from inside (the builder allows exceptions).
  json::sax_parse(text, &builder);
  if (builder.Exceeded()) {
    throw depth_error("nested deeper than " + std::to_string(maxDepth) + " levels");
  }
  return document;
}

}  // namespace ESDBoundedJson
