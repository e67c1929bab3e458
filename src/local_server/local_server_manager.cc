/*
 * Answers what is being hosted and passes changes of the hosted competition on to its devices and
 * the page. The change calls match the competition id against the stored record under the
 * manager's lock and do nothing for another competition. Where both locks are held, the manager's
 * is taken before the competition's; the reverse order elsewhere could deadlock.
 */
#include "local_server/local_server_manager.h"

#include "vault/competition_meta.h"

namespace vanto {

bool LocalServerManager::is_running() const {
  std::lock_guard lock(mutex_);
  return running_.has_value();
}

// The shared pointer keeps the state alive after the lock is released, so callers can broadcast
// without the lock even if the run ends meanwhile.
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
    // The host, two live guests and a revoked one give 2.
    if (!s.isHost && !s.revoked) ++n;
  }
  return n;
}

void LocalServerManager::log_appended(std::string_view competitionId, std::uint64_t position) {
  if (auto hosted = hosting(competitionId)) {
    hosted->broadcast(LanLogEvent{position});
    hosted->notify("log");
  }
}

void LocalServerManager::meta_changed(std::string_view competitionId, std::uint64_t metaVersion) {
  if (auto hosted = hosting(competitionId)) {
    hosted->broadcast(LanMetaEvent{metaVersion});
    hosted->notify("meta");
  }
}

void LocalServerManager::log_renamed(std::string_view competitionId, std::optional<std::string_view> hostAccount) {
  std::shared_ptr<LanServerState> hosted;
  {
    // The host session's prefix may have moved with the rename; the status
    // hands it to the page.
    std::lock_guard lock(mutex_);
    if (!running_ || !running_->state || running_->state->competitionId != competitionId) return;
    hosted = running_->state;
    auto c = hosted->vault->lock();  // the manager's lock before the competition's
    for (const Session& s : c->sessions.sessions) {
      // The token picks the session this run was started with, not just any live host session.
      if (s.isHost && !s.revoked && session_token_matches(s.token, running_->hostToken)) {
        running_->hostDevicePrefix = s.devicePrefix;
        break;
      }
    }
  }
  std::uint64_t position = 0;
  {
    // Locked anew once the manager's lock is gone, so writing meta.json does not hold up other
    // users of the manager.
    auto h = hosted->vault->lock();
    if (hostAccount) {
      h->meta.hostAccount = std::string(*hostAccount);
      (void)write_meta_json(h->folder, h->meta);  // memory keeps it until the next write of meta.json
    }
    position = h->log.size();
  }
  // Devices see a rename as a log event with the current length; the page gets its own reason.
  hosted->broadcast(LanLogEvent{position});
  hosted->notify("renamed");
}

bool LocalServerManager::may_delete(std::string_view competitionId) { return hosting(competitionId) == nullptr; }

}  // namespace vanto
