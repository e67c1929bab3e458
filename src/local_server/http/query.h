// Reading a request's query string as a URL-encoded form.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "local_server/http/request.h"
#include "local_server/http/response.h"

namespace vanto::http {

// One form component: "+" is a blank, "%XX" its byte; bytes that are not
// UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);

// The name=value pairs in order; empty components are skipped, a component
// without "=" has the empty value.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The value of parameter `name`, or nothing when the query lacks it. A name
// given twice is refused: 400 plain text "Failed to deserialize query
// string: duplicate field `name`".
std::expected<std::optional<std::string>, Response> query_param(const Request& request, std::string_view name);

}  // namespace vanto::http
