// Wall-clock time and its UTC text.
//
// Every reading of the wall clock in the program goes through wall_now(),
// so tests can set the time (snapshot names within one second, pruning
// over many hours) without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vanto {

using WallClock = std::chrono::system_clock;

WallClock::time_point wall_now();

// Test seam: replaces the wall clock; an empty function restores it.
void set_wall_clock_for_testing(std::function<WallClock::time_point()> clock);

// Whole seconds since the Unix epoch as "YYYY-MM-DDTHH:MM:SSZ" (proleptic
// Gregorian); negative values count as 0. Years past 9999 get more digits.
std::string utc_iso_from_seconds(std::int64_t secs);

// The current UTC time to the second, e.g. "2026-03-14T09:26:53Z".
std::string utc_now_iso();

}  // namespace vanto
