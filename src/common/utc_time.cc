/*
 * Reads a replaceable wall clock and turns seconds since the epoch into UTC text with integer
 * arithmetic alone, using neither the C library's calendar functions nor the time zone. The date
 * part counts years from 1 March, which puts the leap day last in the year.
 */
#include "common/utc_time.h"

#include <cstdio>
#include <mutex>

namespace vanto {
namespace {

std::mutex g_clock_mutex;
std::function<WallClock::time_point()> g_clock;  // guarded by g_clock_mutex

}  // namespace

WallClock::time_point wall_now() {
  {
    std::lock_guard lock(g_clock_mutex);
    // The replacement runs with the mutex held, so it must not call wall_now() or the setter
    // itself.
    if (g_clock) return g_clock();
  }
  return WallClock::now();
}

void set_wall_clock_for_testing(std::function<WallClock::time_point()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

std::string utc_iso_from_seconds(std::int64_t signed_secs) {
  const std::uint64_t secs = signed_secs < 0 ? 0 : static_cast<std::uint64_t>(signed_secs);
  const std::uint64_t day_secs = secs % 86400;
  const std::uint64_t hour = day_secs / 3600;
  const std::uint64_t minute = day_secs % 3600 / 60;
  const std::uint64_t second = day_secs % 60;

  // Days to civil date, in unsigned arithmetic (days are never negative here).
  const std::uint64_t z = secs / 86400 + 719468;
  // The offset moved day 0 to 0000-03-01; an era is 400 Gregorian years, 146097 days.
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  // The corrections remove leap days before dividing. For 2000-02-29, doe is 146096 and yoe
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0: doy 365 gives mp 11, day 29, month 2, and January and February
  // belong to the next year.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                static_cast<unsigned long long>(month), static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(hour), static_cast<unsigned long long>(minute),
                static_cast<unsigned long long>(second));
  return buf;
}

std::string utc_now_iso() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
  return utc_iso_from_seconds(secs);
}

}  // namespace vanto
