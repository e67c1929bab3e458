// Secret tokens drawn from the system's cryptographic random source.
#pragma once

#include <cstddef>
#include <string>

namespace vanto {

// `bytes` random bytes as 2 × `bytes` lower-case hex digits. The bytes are
// wiped once written out.
std::string random_hex_token(std::size_t bytes);

}  // namespace vanto
