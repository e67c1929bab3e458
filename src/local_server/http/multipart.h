// Reading a multipart/form-data body. The body must be read whole: a body
// that ends before its closing boundary, or whose framing is broken, is
// refused rather than half-applied.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_server/http/request.h"
#include "local_server/http/response.h"

namespace vanto::http {

struct FormPart {
  std::optional<std::string> name;          // from Content-Disposition: form-data; name=...
  std::optional<std::string> filename;      // likewise
  std::optional<std::string> content_type;  // the part's own Content-Type, as sent
  std::string data;                         // the content bytes
};

// The parts of `body` framed by `boundary`, or why the body is malformed.
std::expected<std::vector<FormPart>, std::string> parse_multipart(std::string_view body, std::string_view boundary);

// The request's parts. Refusals, plain text:
//   400 "Invalid `boundary` for `multipart/form-data` request" when the content
//       type is not multipart/form-data with a boundary (tested first);
//   413 and 400 "Failed to buffer the request body: ..." as for JSON bodies;
//   400 "Failed to read the multipart body: <why>" when malformed or truncated.
std::expected<std::vector<FormPart>, Response> read_multipart(const Request& request);

// The parts as text fields by name: parts without a name are skipped, as
// are parts whose content is not text in the character set their
// Content-Type names (UTF-8 when it names none; US-ASCII and ISO-8859-1 are
// also understood); a repeated name keeps its last value.
std::map<std::string, std::string> form_fields(const std::vector<FormPart>& parts);

}  // namespace vanto::http
