// An Updater whose answers the test sets, recording the timeouts it was
// given; it can hold a check until the check is asked to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "shell/updater.h"

namespace vanto::testing {

inline UpdateCheck update_to(std::string version) {
  return std::optional<UpdateInfo>(UpdateInfo{std::move(version), json::Object{}});
}
inline UpdateCheck no_update() { return std::optional<UpdateInfo>(); }
inline UpdateCheck check_error(std::string text) { return std::unexpected(std::move(text)); }

class ScriptedUpdater : public Updater {
 public:
  explicit ScriptedUpdater(UpdateCheck answer = no_update()) : answer_(std::move(answer)) {}

  void answer(UpdateCheck a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }
  // Checks wait until they are asked to stop, then fail.
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }

  UpdateCheck check(std::chrono::milliseconds timeout, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    timeouts_.push_back(timeout);
    changed_.notify_all();
    if (hold_) {
      changed_.wait(lock, stop, [] { return false; });
      return std::unexpected(std::string("stopped"));
    }
    return answer_;
  }

  std::vector<std::chrono::milliseconds> timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }
  std::size_t calls() const { return timeouts().size(); }
  // Waits until `n` checks have begun.
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return timeouts_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  UpdateCheck answer_;                               // guarded by mutex_
  bool hold_ = false;                                // guarded by mutex_
  std::vector<std::chrono::milliseconds> timeouts_;  // guarded by mutex_
};

}  // namespace vanto::testing
