/*
 * Checks the conversion of Unix seconds to UTC text, directly and through a replaceable wall
 * clock.
 */
#include "common/utc_time.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(UtcTime, SecondsToText) {
  struct Case {
    std::int64_t secs;
    const char* text;
  };
  // Times before 1970 clamp to the epoch, 2000 has a 29 February, and years past 9999 take a fifth
  // digit.
  const Case cases[] = {
      {-86400, "1970-01-01T00:00:00Z"},     {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {951868799, "2000-02-29T23:59:59Z"},
      {4107542399, "2100-02-28T23:59:59Z"}, {4102444799, "2099-12-31T23:59:59Z"},
      {1773480413, "2026-03-14T09:26:53Z"}, {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_iso_from_seconds(c.secs), c.text) << c.secs;
}

TEST(UtcTime, NowFollowsTheWallClock) {
  set_wall_clock_for_testing([] { return WallClock::time_point(std::chrono::milliseconds(-1500)); });
  EXPECT_EQ(utc_now_iso(), "1970-01-01T00:00:00Z");
  // The 999 milliseconds are dropped, not rounded up.
  set_wall_clock_for_testing([] { return WallClock::time_point(std::chrono::milliseconds(951782400999)); });
  EXPECT_EQ(utc_now_iso(), "2000-02-29T00:00:00Z");
  // An empty function ends the override. Comparing as text works because the fields run from year
  // to second with fixed widths.
  set_wall_clock_for_testing({});
  EXPECT_GT(utc_now_iso(), "2026-");
}

}  // namespace
}  // namespace vanto
