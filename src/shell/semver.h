// Semantic versions: parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto {

// MAJOR.MINOR.PATCH[-pre.release][+build], without a leading "v".
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; never part of the order
};

// Nothing when the text is not a semantic version (leading zeros, empty
// identifiers, numbers past 64 bits, stray characters).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers in order, then a release above its pre-releases, then
// the pre-release identifiers one by one (numeric ones by value and below
// alphanumeric ones, which compare by bytes; a shorter list of equal
// identifiers first). Build metadata is ignored.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace vanto
