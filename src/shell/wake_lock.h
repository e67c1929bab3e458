// The reasons for which running services want the computer kept awake
// ("local-server", "brq2", "cyrano"). Bookkeeping with a trail in the
// diagnostic log: nothing asks the operating system for anything.
//
// Lock order: the LAN server manager's lock may be held while calling in;
// the set's mutex is held while the diagnostic log's is taken.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vanto {

class WakeLockManager {
 public:
  WakeLockManager() = default;
  ~WakeLockManager() { release_all_wake_locks(); }
  WakeLockManager(const WakeLockManager&) = delete;
  WakeLockManager& operator=(const WakeLockManager&) = delete;

  // Holds or releases a reason (exact text). A change writes the info
  // record wakelock_updated {holding, reasons}; no change writes nothing.
  void set_wake_lock(std::string_view reason, bool hold);
  // Drops every reason without a record.
  void release_all_wake_locks();
  std::size_t held() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> reasons_;  // guarded by mutex_
};

}  // namespace vanto
