// Version 4 UUIDs for the events and metadata operations the LAN server
// makes, and the test for an id a device supplies.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

// 16 bytes from the system's cryptographic random source with the version
// (4) and variant (RFC 4122) bits set, as 36 lower-case characters
// 8-4-4-4-12.
std::string new_uuid_v4();

// Whether `text` has the UUID layout: 36 characters, hex digits of either
// case in groups of 8, 4, 4, 4 and 12 joined by "-". Version and variant
// bits are not looked at.
bool has_uuid_layout(std::string_view text) noexcept;

}  // namespace vanto
