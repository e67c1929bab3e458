#include "vault/log_checksum.h"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace vanto {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // 0x04C11DB7 reflected

// kTables[0] is the byte-wise table; kTables[s] advances a byte s more
// places, so that eight bytes are taken in one step.
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t s = 1; s < 8; ++s) {
    for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}
constexpr auto kTables = make_tables();

// The running remainder `c` (no final inversion) over n more bytes.
std::uint32_t crc_by_tables(std::uint32_t c, const unsigned char* p, std::size_t n) noexcept {
  for (; n >= 8; p += 8, n -= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
        kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^ kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; n > 0; --n) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return c;
}

#if defined(__x86_64__)
#define VANTO_CLMUL __attribute__((target("pclmul,sse4.1")))

// One 128-bit lane moved forward over the distance its constants stand for
// (x^(d+32) and x^(d-32) mod P, reflected), then added to `next`.
VANTO_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

VANTO_CLMUL inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// n >= 64. Four lanes fold 64 bytes at a time, then into one lane, then the
// lane's 16 bytes and the tail go through the tables: the folded lane has
// the same remainder as the bytes it stands for.
VANTO_CLMUL std::uint32_t crc_by_folding(std::uint32_t c, const unsigned char* p, std::size_t n) noexcept {
  const __m128i by_four = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);  // 512 bits on
  const __m128i by_one = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);   // 128 bits on
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x0 = fold(x0, by_four, load(p));
    x1 = fold(x1, by_four, load(p + 16));
    x2 = fold(x2, by_four, load(p + 32));
    x3 = fold(x3, by_four, load(p + 48));
  }
  x0 = fold(fold(fold(x0, by_one, x1), by_one, x2), by_one, x3);
  for (; n >= 16; p += 16, n -= 16) x0 = fold(x0, by_one, load(p));
  unsigned char lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x0);
  return crc_by_tables(crc_by_tables(0, lane, sizeof lane), p, n);
}

bool has_clmul() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();  // may run before the library's own constructor
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}
#endif

}  // namespace

std::uint32_t log_crc32(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint32_t c = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (bytes.size() >= 64 && has_clmul()) return ~crc_by_folding(c, p, bytes.size());
#endif
  return ~crc_by_tables(c, p, bytes.size());
}

}  // namespace vanto
