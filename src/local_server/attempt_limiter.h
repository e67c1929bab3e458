// Slows down the guessing of join codes and team codes: per client IP
// address, at most kMaxFailedAttempts failures within kAttemptWindow.
//
// An attempt reserves its place when it is admitted, before its code is
// looked at, so that many wrong guesses sent at once from one address
// cannot all pass the check before the first of them is recorded. An
// attempt that fails keeps its place; one that succeeds, or ends for
// another reason, gives it back.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace vanto {

inline constexpr std::size_t kMaxFailedAttempts = 10;
inline constexpr std::chrono::seconds kAttemptWindow{60};

class AttemptLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` is the monotonic clock (tests set their own).
  explicit AttemptLimiter(Clock clock = [] { return std::chrono::steady_clock::now(); }) : clock_(std::move(clock)) {}
  AttemptLimiter(const AttemptLimiter&) = delete;
  AttemptLimiter& operator=(const AttemptLimiter&) = delete;

  // One admitted attempt. Must not outlive its limiter.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept
        : limiter_(std::exchange(other.limiter_, nullptr)), ip_(std::move(other.ip_)), id_(other.id_) {}
    Attempt& operator=(Attempt&&) = delete;
    ~Attempt() {
      if (limiter_) limiter_->release(ip_, id_);
    }
    // The code was wrong: the attempt stays counted for the window.
    void failed() { limiter_ = nullptr; }

   private:
    friend class AttemptLimiter;
    Attempt(AttemptLimiter* limiter, std::string ip, std::uint64_t id)
        : limiter_(limiter), ip_(std::move(ip)), id_(id) {}
    AttemptLimiter* limiter_;  // null once decided
    std::string ip_;
    std::uint64_t id_;
  };

  // Nothing when the address is limited (kMaxFailedAttempts or more
  // failures, or attempts still undecided, within the window; an instant
  // exactly kAttemptWindow old still counts); else the admitted attempt.
  std::optional<Attempt> begin_attempt(const std::string& ip);

 private:
  struct Instant {
    std::chrono::steady_clock::time_point at;
    std::uint64_t id;
  };
  void release(const std::string& ip, std::uint64_t id);

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Instant>> attempts_;  // guarded by mutex_; oldest first, never erased
  std::uint64_t next_id_ = 0;                                      // guarded by mutex_
};

}  // namespace vanto
