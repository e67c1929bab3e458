/*
 * Checks, repairs and trims UTF-8 around one strict step, sequence_length, which rejects overlong
 * forms, surrogates and values above U+10FFFF. Callers advance by the length it returns; when it
 * returns 0, is_valid fails, repair skips the bad part and trimming stops. decode_at checks
 * nothing itself, so it may only be given a sequence already accepted.
 */
#include "common/utf8.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vanto::utf8 {
namespace {

// Length of the valid sequence starting at s[i], or 0 when it is invalid;
// `bad` then receives the length of its maximal invalid subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // A smaller second byte would encode a value below U+0800, which fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    // F4 8F is the last valid prefix, ending at U+10FFFF.
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // The k bytes before this one were a good prefix, and this one may start a new character: E2
      // 82 41 gives 2, so repair writes one replacement and keeps the "A".
      bad = k;
      return 0;
    }
  }
  return need;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return b0;
  // The mask strips the length bits of the lead byte. E2 82 AC has len 3 and mask 0x0F, giving
  // 0x2, then 0x82, then 0x20AC.
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid(std::string_view s) noexcept {
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    // Fast paths over ASCII, sixteen and eight bytes at a time.
    if (i + 16 <= s.size() && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))) == 0) {
      // The mask collects the top bit of each byte, so zero means sixteen ASCII bytes.
      i += 16;
      continue;
    }
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      // Copying avoids an unaligned or aliasing read through a cast pointer.
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repair(std::string_view s) {
  if (is_valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    const std::size_t n = sequence_length(s, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // The bad length is at least 1, so the loop always advances.
      i += bad;
    } else {
      out.append(s.data() + i, n);
      i += n;
    }
  }
  return out;
}

std::string_view trim_whitespace(std::string_view s) noexcept {
  std::size_t begin = 0, bad = 0;
  while (begin < s.size()) {
    const std::size_t n = sequence_length(s, begin, bad);
    // Invalid bytes end the trimming and stay in the result.
    if (n == 0 || !is_white_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const std::size_t n = sequence_length(s, start, bad);
    // The sequence must reach exactly to the end. In "x " followed by a stray 0x80, the step back
    // lands on the space, whose length 1 differs from 2, so nothing is trimmed.
    if (n != end - start || !is_white_space(decode_at(s, start, n))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace vanto::utf8
