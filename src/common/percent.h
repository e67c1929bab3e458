// Hexadecimal digits and percent-escapes in URL text.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

// The value of a hexadecimal digit (either case), or -1. Inline: the log
// replay reads eight per line.
inline int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits after it stays as it
// is, as URL parsers leave it.
std::string percent_decode(std::string_view in);

}  // namespace vanto
