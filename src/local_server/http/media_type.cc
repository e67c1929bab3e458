/*
 * Takes a Content-Type style value apart by consuming a string_view from the front.
 * parse_media_type reads type, slash and subtype, then hands the rest to parse_parameters, which
 * multipart.cc also calls on its own. The helpers take the view by reference and advance it past
 * what they read, so the order of calls is the grammar.
 */
#include "local_server/http/media_type.h"

#include <cctype>

namespace vanto::http {

namespace {

bool is_token_char(char c) {
  static constexpr std::string_view specials = "()<>@,;:\\\"/[]?={} \t";
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && specials.find(c) == std::string_view::npos;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// When the first character is no token character the result is empty and `s` stays put; the caller
// decides whether that is an error.
std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_token_char(s[n])) ++n;
  std::string_view t = s.substr(0, n);
  s.remove_prefix(n);
  return t;
}

// A quoted string after its opening quote; backslash escapes the next byte.
std::optional<std::string> take_quoted(std::string_view& s) {
  std::string out;
  while (!s.empty()) {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return out;
    if (c == '\\') {
      // A backslash as the last byte has nothing to escape, so the string counts as unterminated.
      if (s.empty()) return std::nullopt;
      c = s.front();
      s.remove_prefix(1);
    }
    out += c;
  }
  return std::nullopt;
}

}  // namespace

// The pointer leads into `params`, so it lasts only as long as this MediaType stays alive and
// unchanged.
const std::string* MediaType::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::optional<MediaType> parse_media_type(std::string_view s) {
  MediaType m;
  skip_blanks(s);
  std::string_view type = take_token(s);
  if (type.empty() || s.empty() || s.front() != '/') return std::nullopt;
  s.remove_prefix(1);
  std::string_view subtype = take_token(s);
  if (subtype.empty()) return std::nullopt;
  m.type = lower(type);
  m.subtype = lower(subtype);
  auto params = parse_parameters(s);
  if (!params) return std::nullopt;
  m.params = std::move(*params);
  return m;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parse_parameters(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> params;
  while (true) {
    skip_blanks(s);
    if (s.empty()) return params;
    if (s.front() != ';') return std::nullopt;
    s.remove_prefix(1);
    skip_blanks(s);
    if (s.empty()) return params;  // a trailing ";" is common enough to allow
    std::string_view name = take_token(s);
    skip_blanks(s);
    if (name.empty() || s.empty() || s.front() != '=') return std::nullopt;
    s.remove_prefix(1);
    skip_blanks(s);
    std::string value;
    if (!s.empty() && s.front() == '"') {
      s.remove_prefix(1);
      auto quoted = take_quoted(s);
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      // The value ends at the first non-token character: "a=b c" gives "b", then the next round
      // finds "c" where ";" must be and refuses the whole text. "a=" is accepted with an empty
      // value.
      value = std::string(take_token(s));
    }
    params.emplace_back(lower(name), std::move(value));
  }
}

bool is_json(const MediaType& m) {
  // Plain comparison is enough because parse_media_type has lowered both parts.
  return m.type == "application" && (m.subtype == "json" || m.subtype.ends_with("+json"));
}

}  // namespace vanto::http
