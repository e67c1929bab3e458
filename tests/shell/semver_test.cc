/*
 * Checks which version strings parse_semver takes and how compare_semver orders the results, using
 * tables of accepted, refused and ascending versions.
 */
#include "shell/semver.h"

#include <iterator>

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(UpdateCheckVersions, ParsingFollowsSemanticVersions) {
  // The last entry's major number is 2^64 - 1, the largest that fits 64 bits; the refused list has
  // the next number up, which must fail and not wrap to 0.
  for (const char* good :
       {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x-y-z.--",
        "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(good)) << good;
  }
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3", "18446744073709551616.0.0", "1.2.x"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(UpdateCheckVersions, PrecedenceOrder) {
  // Each is below the next.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
  // Twelve versions give eleven neighbouring pairs, compared both ways round. beta.2 before
  // beta.11 needs numeric, not textual, comparison.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata is parsed but carries no weight in the order.
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace vanto
