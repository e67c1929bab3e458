// A Content-Type value taken apart: type, subtype and parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vanto::http {

struct MediaType {
  std::string type;                                         // lower case
  std::string subtype;                                      // lower case
  std::vector<std::pair<std::string, std::string>> params;  // names lower case, values unquoted

  // The first parameter named `name` (lower case), or nullptr.
  const std::string* param(std::string_view name) const;
};

// Nothing when the text is no "type/subtype" with well-formed parameters.
std::optional<MediaType> parse_media_type(std::string_view text);

// The "; name=value" parameters that follow a header's first item (`text`
// begins at the first ";" or is empty); names lower case, values unquoted.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_parameters(std::string_view text);

// application/json or any application/...+json.
bool is_json(const MediaType& m);

}  // namespace vanto::http
