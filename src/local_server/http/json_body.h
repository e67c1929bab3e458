// Reading a request body as a typed JSON record. Every refusal is plain
// text and comes before the handler's own checks (the session check among
// them), in this order of tests:
//   415 "Expected request with `Content-Type: application/json`"
//   413 "Failed to buffer the request body: length limit exceeded"
//   400 "Failed to buffer the request body: <why>"        (bad framing)
//   400 "Failed to parse the request body as JSON: <error at line L column C>"
//   422 "Failed to deserialize the JSON body into the target type: <error>"
#pragma once

#include <expected>
#include <string>

#include "common/json/decode.h"
#include "local_server/http/request.h"
#include "local_server/http/response.h"

namespace vanto::http {

// The refusal when the request's content type or body state rules out
// reading it as JSON, or nothing.
std::optional<Response> refuse_json_body(const Request& request);
// 413 or 400 "Failed to buffer the request body: ..." for a body that was
// not read whole; shared with the multipart reader.
Response body_buffer_refusal(const Request& request);
// The two refusals that need the body's text.
Response json_parse_refusal(const json::ParseError& e);
Response json_shape_refusal(const json::DecodeError& e, std::string_view body);

// T has `json::Status read_json(json::Node, T&)`.
template <class T>
std::expected<T, Response> read_json_body(const Request& request) {
  if (auto refusal = refuse_json_body(request)) return std::unexpected(std::move(*refusal));
  const std::string& body = request.message.body();
  json::Document doc;
  if (auto parsed = doc.parse(body); !parsed) return std::unexpected(json_parse_refusal(parsed.error()));
  T out{};
  if (auto st = read_json(doc.root(), out); !st) return std::unexpected(json_shape_refusal(st.error(), body));
  return out;
}

}  // namespace vanto::http
