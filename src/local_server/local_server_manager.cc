#include "local_server/local_server_manager.h"

namespace vanto {

bool LocalServerManager::is_running() const {
  std::lock_guard lock(mutex_);
  return running_.has_value();
}

std::shared_ptr<LanServerState> LocalServerManager::hosting(std::string_view competitionId) const {
  std::lock_guard lock(mutex_);
  if (!running_ || !running_->state || running_->state->competitionId != competitionId) return nullptr;
  return running_->state;
}

std::size_t LocalServerManager::count_connected_devices() const {
  std::lock_guard lock(mutex_);
  if (!running_ || !running_->state || !running_->state->vault) return 0;
  auto c = running_->state->vault->lock();  // the manager's lock before the competition's
  std::size_t n = 0;
  for (const Session& s : c->sessions.sessions) {
    if (!s.isHost && !s.revoked) ++n;
  }
  return n;
}

}  // namespace vanto
