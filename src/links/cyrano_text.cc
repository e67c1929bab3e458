/*
 * Converts between the datagrams' single-byte text and UTF-8, and cuts the piste out of a raw
 * datagram. Decoding goes one code point at a time through a strict helper that also says how far
 * to advance, so bad input costs a replacement character and does not stop the conversion.
 */
#include "links/cyrano_text.h"

#include <cstdint>

namespace vanto {
namespace {

bool is_piste_space(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0x85 || c == 0xA0;
}

// The code point starting at text[i] and its length; nothing for an
// invalid sequence (then one byte is skipped).
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[i]);
  // Every failure below leaves the length at 1, so the caller moves on by one byte: a text ending
  // in the cut-off sequence E2 82 becomes two "?".
  length = 1;
  if (c < 0x80) return c;
  std::size_t n;
  std::uint32_t cp;
  // The smallest code point that needs this many bytes, used below to refuse overlong forms.
  std::uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + n > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // C0 AF would decode to 0x2F, which is below the two-byte minimum of 0x80, and is refused.
  // Surrogates and values past 0x10FFFF are no characters either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  length = n;
  return cp;
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes C3
      // A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const std::optional<std::uint32_t> cp = next_code_point(text, i, length);
    out.push_back(cp && *cp < 256 ? static_cast<char>(*cp) : '?');
    i += length;
  }
  return out;
}

std::optional<std::string> cyrano_piste_field(std::string_view bytes) {
  std::size_t start = 0;
  for (int bars = 0; bars < 3; ++bars) {
    const std::size_t bar = bytes.find('|', start);
    if (bar == std::string_view::npos) return std::nullopt;
    start = bar + 1;
  }
  std::string_view field = bytes.substr(start);
  // Without a fourth bar the search gives npos, and substr then keeps the whole rest.
  field = field.substr(0, field.find('|'));
  while (!field.empty() && is_piste_space(static_cast<unsigned char>(field.front()))) field.remove_prefix(1);
  while (!field.empty() && is_piste_space(static_cast<unsigned char>(field.back()))) field.remove_suffix(1);
  if (field.empty()) return std::nullopt;
  // Converted only after trimming, which compares single bytes: in UTF-8, 0x85 and 0xA0 would each
  // take two.
  return latin1_to_utf8(field);
}

void write_json(json::Writer& w, const CyranoPacket& p) {
  w.begin_object();
  w.key("piste");
  w.string(p.piste);
  w.key("text");
  w.string(p.text);
  w.end_object();
}

}  // namespace vanto
