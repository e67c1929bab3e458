/*
 * Splits a query string on its raw "&" and "=" first and decodes each piece afterwards, so an
 * encoded "%26" or "%3D" stays inside its name or value.
 */
#include "local_server/http/query.h"

#include "common/percent.h"
#include "common/utf8.h"

namespace vanto::http {

std::string form_decode(std::string_view text) {
  std::string plus_as_blank(text);
  for (char& c : plus_as_blank) {
    // Must precede percent-decoding, or an encoded plus would turn into a blank: "a%2Bb+c" has to
    // give "a+b c".
    if (c == '+') c = ' ';
  }
  return utf8::repair(percent_decode(plus_as_blank));
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    // Only the first "=" separates, so "a=b=c" is name "a" with value "b=c".
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(form_decode(part), std::string());
    } else {
      out.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
    }
  }
  return out;
}

std::expected<std::optional<std::string>, Response> query_param(const Request& request, std::string_view name) {
  std::optional<std::string> found;
  for (auto& [key, value] : parse_query(request.query())) {
    // Keys are compared decoded. Repeats of other names are not refused.
    if (key != name) continue;
    if (found) {
      return std::unexpected(plain_text(
          bh::status::bad_request, "Failed to deserialize query string: duplicate field `" + std::string(name) + "`"));
    }
    found = std::move(value);
  }
  return found;
}

}  // namespace vanto::http
