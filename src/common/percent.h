// Hexadecimal digits and percent-escapes in URL text.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

// The value of a hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// "%XX" becomes its byte; a "%" without two hex digits after it stays as it
// is, as URL parsers leave it.
std::string percent_decode(std::string_view in);

}  // namespace vanto
