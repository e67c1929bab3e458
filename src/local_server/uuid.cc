/*
 * Builds random version 4 UUID text and tests text for the UUID layout; the two functions share no
 * state.
 */
#include "local_server/uuid.h"

#include <array>
#include <cctype>

#include "common/random_token.h"

namespace vanto {

namespace {

constexpr std::array<std::size_t, 4> kDashes = {8, 13, 18, 23};

bool is_dash_position(std::size_t i) noexcept {
  for (std::size_t d : kDashes) {
    if (i == d) return true;
  }
  return false;
}

}  // namespace

std::string new_uuid_v4() {
  // 32 random hex digits; the version nibble becomes 4 and the variant
  // nibble's top bits 10.
  std::string hex = random_hex_token(16);
  hex[12] = '4';
  static constexpr char kVariant[] = "89ab";
  const char v = hex[16];
  const int nibble = v <= '9' ? v - '0' : v - 'a' + 10;
  // Keeping the two low bits and indexing "89ab" forces the top bits to 10: 'e' is 14, 14 & 3 is
  // 2, which gives 'a'.
  hex[16] = kVariant[nibble & 0x3];
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < hex.size(); ++i) {
    // These count hex digits, not output characters; each earlier dash shifts the next, so they
    // land at 8, 13, 18 and 23.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += hex[i];
  }
  return out;
}

bool has_uuid_layout(std::string_view text) noexcept {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ok = is_dash_position(i) ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!ok) return false;
  }
  return true;
}

}  // namespace vanto
