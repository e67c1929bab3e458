/*
 * Drives a per-address limiter of failed attempts with a hand-set clock. The limiter takes its
 * time from a callback returning the fixture's now_, so the tests add to now_ and need no sleeps.
 * They begin attempts, fail or drop them, and check when begin_attempt yields nothing.
 */
#include "local_server/attempt_limiter.h"

#include <vector>

#include <gtest/gtest.h>

namespace vanto {
namespace {

using namespace std::chrono_literals;

class Limiter : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{};
  AttemptLimiter limiter_{[this] { return now_; }};

  void fail(const std::string& ip, int n) {
    for (int i = 0; i < n; ++i) {
      auto a = limiter_.begin_attempt(ip);
      ASSERT_TRUE(a) << i;
      a->failed();
    }
  }
};

TEST_F(Limiter, TenFailuresWithinAMinuteRefuseTheAddressUntilTheOldestIsOlderThanSixtySeconds) {
  fail("10.0.0.5", 1);
  now_ += 30s;
  fail("10.0.0.5", 9);
  EXPECT_FALSE(limiter_.begin_attempt("10.0.0.5"));
  EXPECT_TRUE(limiter_.begin_attempt("10.0.0.6")) << "another address is not affected";
  now_ += 30s;  // the first failure is exactly 60 s old: it still counts
  EXPECT_FALSE(limiter_.begin_attempt("10.0.0.5"));
  now_ += 1ms;
  EXPECT_TRUE(limiter_.begin_attempt("10.0.0.5"));
}

TEST_F(Limiter, SucceededAndUndecidedAttemptsGiveTheirPlaceBack) {
  // Nine failures leave one place. Had a dropped attempt kept it, the tenth failure could not
  // begin and the assertion inside fail would stop.
  fail("10.0.0.5", 9);
  { auto ok = limiter_.begin_attempt("10.0.0.5"); }  // succeeded: not counted
  { auto ok = limiter_.begin_attempt("10.0.0.5"); }
  fail("10.0.0.5", 1);
  EXPECT_FALSE(limiter_.begin_attempt("10.0.0.5"));
}

TEST_F(Limiter, AttemptsInFlightCountSoThatConcurrentGuessesCannotPassTheLimit) {
  std::vector<AttemptLimiter::Attempt> in_flight;
  for (int i = 0; i < 10; ++i) {
    auto a = limiter_.begin_attempt("192.168.1.9");
    ASSERT_TRUE(a);
    in_flight.push_back(std::move(*a));
  }
  EXPECT_FALSE(limiter_.begin_attempt("192.168.1.9"));
  // Failing turns the ten held places into counted failures and frees none.
  for (auto& a : in_flight) a.failed();
  EXPECT_FALSE(limiter_.begin_attempt("192.168.1.9"));
}

}  // namespace
}  // namespace vanto
