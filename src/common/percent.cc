/*
 * Decodes in one left-to-right pass and never rescans its output, so "%2541" gives "%41", not "A".
 */
#include "common/percent.h"

namespace vanto {

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text; "a%4" keeps its percent sign.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_digit_value(in[i + 1]);
      const int lo = hex_digit_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace vanto
