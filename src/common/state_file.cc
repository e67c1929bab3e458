/*
 * Measures how deeply JSON text nests and derives a quarantine label from a path. The depth scan
 * only counts brackets, without recursion or parsing, so malformed text gets a number too.
 */
#include "common/state_file.h"

#include <algorithm>

#include "common/utf8.h"

namespace vanto {

std::size_t json_nesting_depth(std::string_view text) noexcept {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skipping it keeps \" from ending the string, after which brackets in the text would
        // count.
        ++i;  // the escaped character
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Closed siblings do not add up: [[],[]] has depth 2.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is ignored, since the unsigned counter would wrap.
      --depth;
    }
  }
  return deepest;
}

std::expected<void, std::string> check_state_file_depth(std::string_view text) {
  if (json_nesting_depth(text) <= kMaxStateFileDepth) return {};
  return std::unexpected("the document nests deeper than " + std::to_string(kMaxStateFileDepth) + " levels");
}

std::string state_file_label(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return "state";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace vanto
