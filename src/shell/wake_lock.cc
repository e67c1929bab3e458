#include "shell/wake_lock.h"

#include "common/diag_log.h"

namespace vanto {

void WakeLockManager::set_wake_lock(std::string_view reason, bool hold) {
  std::lock_guard lock(mutex_);
  const bool changed = hold ? reasons_.emplace(reason).second : reasons_.erase(std::string(reason)) > 0;
  if (!changed) return;
  // Written under the lock so that records follow the order of the changes.
  log_diag_event(DiagLevel::info, "wakelock_updated",
                 json::Object{{"holding", !reasons_.empty()}, {"reasons", reasons_.size()}});
}

void WakeLockManager::release_all_wake_locks() {
  std::lock_guard lock(mutex_);
  reasons_.clear();
}

std::size_t WakeLockManager::held() const {
  std::lock_guard lock(mutex_);
  return reasons_.size();
}

}  // namespace vanto
