/*
 * Keeps a list of attempts per address: begin_attempt drops the expired ones, then refuses or
 * reserves a place, which release takes out again when an Attempt is destroyed undecided.
 */
#include "local_server/attempt_limiter.h"

#include <algorithm>

namespace vanto {

std::optional<AttemptLimiter::Attempt> AttemptLimiter::begin_attempt(const std::string& ip) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  std::deque<Instant>& list = attempts_[ip];
  while (!list.empty() && list.front().at < now - kAttemptWindow) list.pop_front();
  if (list.size() >= kMaxFailedAttempts) return std::nullopt;
  const std::uint64_t id = next_id_++;
  list.push_back({now, id});
  return Attempt(this, ip, id);
}

void AttemptLimiter::release(const std::string& ip, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = attempts_.find(ip);
  if (it == attempts_.end()) return;
  // Goes by id because two attempts can share one instant.
  std::erase_if(it->second, [id](const Instant& i) { return i.id == id; });
}

}  // namespace vanto
