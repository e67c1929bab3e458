// The standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace vanto {

// The registered reason phrase ("Not Found" for 404); empty for a code
// without one.
std::string_view http_reason_phrase(long status);

}  // namespace vanto
