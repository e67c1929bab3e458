/*
 * Turns a multipart/form-data request into parts, and parts into text fields. read_multipart
 * checks the content type and the body's status, then parse_multipart walks the body with a
 * shrinking view: boundary, header block, content, next boundary. read_part_headers fills in a
 * part's name, filename and content type, and form_fields later decodes the content by the charset
 * found there. An error in the framing or a header discards the parts already read, whereas
 * content that can't be decoded only drops that one field.
 */
#include "local_server/http/multipart.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include "common/utf8.h"
#include "local_server/http/json_body.h"
#include "local_server/http/media_type.h"

namespace vanto::http {

namespace {

constexpr std::string_view kCrlf = "\r\n";

void skip_padding(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Reads one part's header block (up to and including the empty line).
std::expected<void, std::string> read_part_headers(std::string_view& rest, FormPart& part) {
  std::size_t end = rest.find("\r\n\r\n");
  // A part without headers starts at once with the empty line. The search above could then have
  // hit a blank line within the content, so its result is overridden.
  if (rest.starts_with(kCrlf)) end = 0;  // no headers at all
  if (end == std::string_view::npos) return std::unexpected("the body ends inside a part's headers");
  std::string_view block = rest.substr(0, end);
  // With no headers only one CRLF goes. In "\r\n\r\n--B" the second CRLF has to stay, since it
  // begins the delimiter that ends an empty part.
  rest.remove_prefix(end == 0 ? 2 : end + 4);
  while (!block.empty()) {
    std::size_t nl = block.find(kCrlf);
    // On the last line `nl` is npos, and substr then takes all that is left.
    std::string_view line = block.substr(0, nl);
    block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected("a part's header line has no colon");
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    skip_padding(value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (boost::beast::iequals(name, "content-type")) {
      part.content_type = std::string(value);
    } else if (boost::beast::iequals(name, "content-disposition")) {
      std::size_t semi = value.find(';');
      std::string_view kind = value.substr(0, semi);
      while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.remove_suffix(1);
      // Another disposition kind leaves the name unset, so form_fields will skip the part.
      if (!boost::beast::iequals(kind, "form-data")) continue;
      // Only the first ";" is searched for here; parse_parameters handles quoting, so a filename
      // such as "a;b.txt" stays in one piece.
      auto params = parse_parameters(semi == std::string_view::npos ? std::string_view() : value.substr(semi));
      if (!params) return std::unexpected("a part's Content-Disposition is malformed");
      for (auto& [key, v] : *params) {
        // The first name and the first filename win, even across repeated Content-Disposition
        // lines, while a repeated Content-Type overwrites the earlier one.
        if (key == "name" && !part.name) part.name = v;
        if (key == "filename" && !part.filename) part.filename = v;
      }
    }
  }
  return {};
}

// `data` as UTF-8 text in `charset` (lower case), or nothing.
std::optional<std::string> decode_text(std::string_view data, std::string_view charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    if (!utf8::is_valid(data)) return std::nullopt;
    return std::string(data);
  }
  if (charset == "us-ascii" || charset == "ascii") {
    for (char c : data) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return std::string(data);
  }
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1") {
    std::string out;
    for (char c : data) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x80) {
        out += c;
      } else {
        // Latin-1 byte values equal their code points, so each high byte becomes two UTF-8 bytes.
        // For 0xE9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
        out += static_cast<char>(0xc0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3f));
      }
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<FormPart>, std::string> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string dash_boundary = "--" + std::string(boundary);
  // The line break before a boundary belongs to the delimiter, not to the content: "abc\r\n--B"
  // yields the data "abc". It also keeps a "--B" in the middle of a line from ending a part.
  const std::string delimiter = "\r\n" + dash_boundary;

  // The first boundary opens the body or ends a preamble on its own line.
  std::string_view rest = body;
  if (rest.starts_with(dash_boundary)) {
    rest.remove_prefix(dash_boundary.size());
  } else {
    std::size_t at = rest.find(delimiter);
    if (at == std::string_view::npos) return std::unexpected("the body has no boundary");
    rest.remove_prefix(at + delimiter.size());
  }

  std::vector<FormPart> parts;
  while (true) {
    // Tested before padding is skipped, because the closing "--" must touch the boundary.
    if (rest.starts_with("--")) return parts;  // the closing boundary; what follows is epilogue
    skip_padding(rest);
    if (!rest.starts_with(kCrlf)) {
      return std::unexpected(rest.empty() ? "the body ends before its closing boundary"
                                          : "a boundary is not followed by a line break");
    }
    rest.remove_prefix(2);
    FormPart part;
    if (auto headers = read_part_headers(rest, part); !headers) return std::unexpected(headers.error());
    std::size_t end = rest.find(delimiter);
    if (end == std::string_view::npos) return std::unexpected("the body ends before its closing boundary");
    part.data = std::string(rest.substr(0, end));
    rest.remove_prefix(end + delimiter.size());
    parts.push_back(std::move(part));
  }
}

std::expected<std::vector<FormPart>, Response> read_multipart(const Request& request) {
  std::optional<MediaType> type;
  if (auto h = request.message.find(bh::field::content_type); h != request.message.end()) {
    type = parse_media_type(std::string_view(h->value()));
  }
  // Points into `type`, which must therefore outlive the parse_multipart call below. The boundary
  // keeps its case, as only parameter names are lowered.
  const std::string* boundary = type ? type->param("boundary") : nullptr;
  if (!type || type->type != "multipart" || type->subtype != "form-data" || !boundary || boundary->empty()) {
    return std::unexpected(plain_text(bh::status::bad_request, "Invalid `boundary` for `multipart/form-data` request"));
  }
  // This must come before parsing: a body over the limit was left empty, and parse_multipart would
  // report a missing boundary instead of the real cause.
  if (request.body_status != BodyStatus::complete) return std::unexpected(body_buffer_refusal(request));
  auto parts = parse_multipart(request.message.body(), *boundary);
  if (!parts)
    return std::unexpected(plain_text(bh::status::bad_request, "Failed to read the multipart body: " + parts.error()));
  return std::move(*parts);
}

// The filename plays no role here, so an uploaded file whose content decodes as text becomes a
// field too.
std::map<std::string, std::string> form_fields(const std::vector<FormPart>& parts) {
  std::map<std::string, std::string> fields;
  for (const FormPart& part : parts) {
    if (!part.name) continue;
    std::string charset;
    if (part.content_type) {
      // A Content-Type that doesn't parse leaves `charset` empty, and decode_text then treats the
      // content as UTF-8.
      if (auto type = parse_media_type(*part.content_type)) {
        if (const std::string* cs = type->param("charset")) {
          charset = *cs;
          for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
      }
    }
    auto text = decode_text(part.data, charset);
    // Skipping before the insert means an undecodable repeat leaves the earlier value of that name
    // in place.
    if (!text) continue;
    fields.insert_or_assign(*part.name, std::move(*text));
  }
  return fields;
}

}  // namespace vanto::http
