#include "vault/log_line_reader.h"

#include <emmintrin.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/json/raw_json.h"
#include "common/json/record.h"

namespace vanto {
namespace {

// The value as the line's document holds it: the line was made by our
// writer, which writes values in their canonical text, so the text is
// taken as it is instead of being written anew.
struct ValueToken {
  std::uint32_t index = 0;  // the value's token in the line's document
};
json::Status read_json(json::Node n, ValueToken& out) {
  out.index = n.index();
  return {};
}
[[maybe_unused]] void write_json(json::Writer&, const ValueToken&) {}  // never written

// A string read where the document holds it, valid until its next parse.
struct TextToken {
  std::string_view text;
  operator std::string_view() const noexcept { return text; }
};
json::Status read_json(json::Node n, TextToken& out) {
  if (!n.is_string()) return std::unexpected(json::invalid_type(n, "a string"));
  out.text = n.as_string();
  return {};
}
[[maybe_unused]] void write_json(json::Writer&, const TextToken&) {}  // never written

struct LoggedEntry {
  TextToken id;
  TextToken key;
  ValueToken value;
  std::vector<TextToken> replaces;
  TextToken at;
};
VANTO_JSON_RECORD(LoggedEntry, (id, key, value, replaces, at))

// The end of the JSON string whose opening quote is at `i`.
std::size_t skip_string(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value starting at `i` in valid JSON without white space
// outside strings; npos when white space is met.
std::size_t skip_compact_value(std::string_view s, std::size_t i) {
  std::size_t depth = 0;
  while (i < s.size()) {
    switch (s[i]) {
      case '"':
        i = skip_string(s, i);
        if (i == std::string_view::npos) return i;
        break;
      case '{':
      case '[':
        ++depth;
        ++i;
        continue;
      case '}':
      case ']':
        if (depth == 0) return i;
        --depth;
        ++i;
        break;
      case ',':
      case ':':
        if (depth == 0) return i;
        ++i;
        continue;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        return std::string_view::npos;
      default:  // a number or a literal
        ++i;
        continue;
    }
    if (depth == 0) return i;  // a string or a container just ended
  }
  return depth == 0 ? i : std::string_view::npos;
}

// The text of the member "value" of the compact object `body`, when the
// line spells its key plainly; else nothing.
std::optional<std::string_view> value_text_in(std::string_view body) {
  if (body.empty() || body.front() != '{') return std::nullopt;
  std::size_t i = 1;
  while (i < body.size() && body[i] == '"') {
    const std::size_t key_end = skip_string(body, i);
    if (key_end == std::string_view::npos || key_end >= body.size() || body[key_end] != ':') return std::nullopt;
    const std::string_view key = body.substr(i, key_end - i);
    const std::size_t value_end = skip_compact_value(body, key_end + 1);
    if (value_end == std::string_view::npos || value_end >= body.size()) return std::nullopt;
    if (key == "\"value\"") return body.substr(key_end + 1, value_end - key_end - 1);
    if (body[value_end] != ',') return std::nullopt;
    i = value_end + 1;
  }
  return std::nullopt;
}

// ---- the one-pass reader ----

// Deeper values are left to the JSON reader, whose limit is far beyond.
constexpr int kPlainDepth = 64;

// The first quotation mark, backslash or control character in [p, end),
// or end; sixteen bytes at a time, since strings are most of a line.
const char* string_stop(const char* p, const char* end) noexcept {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v));  // unsigned c <= 0x1F
    if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
  }
  return end;
}

// A string without escapes or control characters at `p` (its opening
// quote); the position after it, or null.
const char* plain_string(const char* p, const char* end, std::string_view& text) {
  if (p == end || *p != '"') return nullptr;
  const char* const begin = ++p;
  p = string_stop(p, end);
  if (p == end || *p != '"') return nullptr;
  text = std::string_view(begin, static_cast<std::size_t>(p - begin));
  return p + 1;
}

// A string whose escapes are all of one character (no \u), kept as it is
// written.
const char* checked_string(const char* p, const char* end) {
  for (++p; (p = string_stop(p, end)) != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    // A backslash, and the one character of its escape.
    if (++p == end) return nullptr;
    switch (*p) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A number of at most 15 digits, with a fraction or none and no exponent:
// one that any reader takes as it is.
const char* checked_number(const char* p, const char* end) {
  int digits = 0;
  if (p != end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
    ++digits;
  } else if (*p >= '1' && *p <= '9') {
    for (; p != end && is_digit(*p); ++p) ++digits;
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && is_digit(*p); ++p) ++digits;
    if (p == fraction) return nullptr;
  }
  if (digits > 15) return nullptr;
  if (p != end && (*p == 'e' || *p == 'E' || is_digit(*p))) return nullptr;
  return p;
}

const char* checked_literal(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
  return p + word.size();
}

// A compact JSON value at `p`; the position after it, or null when it is
// not one (or not one this reader vouches for).
const char* checked_value(const char* p, const char* end, int depth) {
  if (p == end) return nullptr;
  switch (*p) {
    case '"':
      return checked_string(p, end);
    case '{':
      if (depth >= kPlainDepth) return nullptr;
      if (++p != end && *p == '}') return p + 1;
      for (;;) {
        if (p == end || *p != '"') return nullptr;
        p = checked_string(p, end);
        if (!p || p == end || *p != ':') return nullptr;
        p = checked_value(p + 1, end, depth + 1);
        if (!p || p == end) return nullptr;
        if (*p == '}') return p + 1;
        if (*p++ != ',') return nullptr;
      }
    case '[':
      if (depth >= kPlainDepth) return nullptr;
      if (++p != end && *p == ']') return p + 1;
      for (;;) {
        p = checked_value(p, end, depth + 1);
        if (!p || p == end) return nullptr;
        if (*p == ']') return p + 1;
        if (*p++ != ',') return nullptr;
      }
    case 't':
      return checked_literal(p, end, "true");
    case 'f':
      return checked_literal(p, end, "false");
    case 'n':
      return checked_literal(p, end, "null");
    default:
      return checked_number(p, end);
  }
}

}  // namespace

struct LogLineReader::Scratch {
  LoggedEntry logged;
  std::vector<std::string_view> replaces;
  std::string canonical;
};

LogLineReader::LogLineReader() : scratch_(std::make_unique<Scratch>()) {}
LogLineReader::~LogLineReader() = default;

bool LogLineReader::read_plain(std::string_view body, EntryList& out) {
  const char* p = body.data();
  const char* const end = p + body.size();
  auto skip = [&](std::string_view word) { return p && (p = checked_literal(p, end, word)) != nullptr; };
  std::string_view id, key, at;
  if (!skip(R"({"id":)") || !(p = plain_string(p, end, id))) return false;
  if (!skip(R"(,"key":)") || !(p = plain_string(p, end, key))) return false;
  if (!skip(R"(,"value":)")) return false;
  const char* const value = p;
  if (!(p = checked_value(p, end, 0))) return false;
  const std::string_view value_text(value, static_cast<std::size_t>(p - value));
  if (!skip(R"(,"replaces":[)")) return false;
  std::vector<std::string_view>& replaces = scratch_->replaces;
  replaces.clear();
  if (p != end && *p != ']') {
    for (;;) {
      if (!(p = plain_string(p, end, replaces.emplace_back()))) return false;
      if (p == end || *p != ',') break;
      ++p;
    }
  }
  if (!skip(R"(],"at":)") || !(p = plain_string(p, end, at))) return false;
  if (!skip("}") || p != end) return false;
  out.push_back(id, key, value_text, replaces, at);
  return true;
}

bool LogLineReader::read_parsed(json::Document& doc, std::string_view body, EntryList& out) {
  if (auto r = doc.parse_valid_utf8(body); !r) return false;
  LoggedEntry& logged = scratch_->logged;
  if (auto st = read_json(doc.root(), logged); !st) return false;
  std::string_view value;
  if (auto text = value_text_in(body)) {
    value = *text;
  } else {
    scratch_->canonical.clear();
    json::write_canonical(scratch_->canonical, json::Node(doc, logged.value.index));
    value = scratch_->canonical;
  }
  out.push_back(logged.id, logged.key, value, logged.replaces, logged.at);
  return true;
}

}  // namespace vanto
