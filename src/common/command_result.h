// What a page command answers: its value as compact JSON text ("null" when
// it has none), or an error text that the page shows.
#pragma once

#include <expected>
#include <string>

namespace vanto {

using CommandResult = std::expected<std::string, std::string>;

inline CommandResult null_result() { return std::string("null"); }

}  // namespace vanto
