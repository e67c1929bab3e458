/*
 * Builds the plain-text replies for a JSON body that cannot be used; read_json_body calls
 * refuse_json_body first, then parses, then decodes, and stops at the first refusal.
 */
#include "local_server/http/json_body.h"

#include <boost/beast/http/field.hpp>

#include "local_server/http/media_type.h"

namespace vanto::http {

Response body_buffer_refusal(const Request& request) {
  if (request.body_status == BodyStatus::too_large) {
    return plain_text(bh::status::payload_too_large, "Failed to buffer the request body: length limit exceeded");
  }
  // Every status but too_large ends up here, even complete, so callers must rule that one out
  // first.
  return plain_text(bh::status::bad_request, "Failed to buffer the request body: " + request.body_error);
}

std::optional<Response> refuse_json_body(const Request& request) {
  auto header = request.message.find(bh::field::content_type);
  std::optional<MediaType> type;
  // A missing header leaves `type` empty, which gets the same 415 as a value that does not parse.
  if (header != request.message.end()) type = parse_media_type(std::string_view(header->value()));
  if (!type || !is_json(*type)) {
    return plain_text(bh::status::unsupported_media_type, "Expected request with `Content-Type: application/json`");
  }
  // Tested after the media type: an oversized body without a Content-Type gets 415, not 413.
  if (request.body_status != BodyStatus::complete) return body_buffer_refusal(request);
  return std::nullopt;
}

Response json_parse_refusal(const json::ParseError& e) {
  return plain_text(bh::status::bad_request, "Failed to parse the request body as JSON: " + e.to_string());
}

Response json_shape_refusal(const json::DecodeError& e, std::string_view body) {
  return plain_text(bh::status::unprocessable_entity,
                    "Failed to deserialize the JSON body into the target type: " + json::error_text(e, body, true));
}

}  // namespace vanto::http
