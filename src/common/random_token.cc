/*
 * Fills a buffer with libsodium's random bytes, spells each as two hex digits, high half first,
 * and wipes the buffer before returning.
 */
#include "common/random_token.h"

#include <sodium.h>

#include <vector>

namespace vanto {

std::string random_hex_token(std::size_t bytes) {
  // The static makes concurrent first callers share one initialisation.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * bytes);
  for (unsigned char b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  sodium_memzero(raw.data(), raw.size());
  return token;
}

}  // namespace vanto
