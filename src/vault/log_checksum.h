// The CRC-32 that guards each line of an entry log (IEEE 802.3, reflected,
// as zlib computes it). A replay checks one per line, so short inputs must
// be cheap: lines of 64 bytes or more are folded with carry-less
// multiplication where the processor has it, shorter ones and the rest of
// a line go through tables, eight bytes at a time.
#pragma once

#include <cstdint>
#include <string_view>

namespace vanto {

std::uint32_t log_crc32(std::string_view bytes) noexcept;

}  // namespace vanto
