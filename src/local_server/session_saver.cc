#include "local_server/session_saver.h"

#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/diag_log.h"
#include "common/json/value.h"

namespace vanto {

struct SessionSaver::Shared {
  explicit Shared(std::chrono::milliseconds i) : interval(i) {}
  // Whoever lets go last (the saver, or a write the runtime dropped unrun)
  // leaves nothing unsaved behind.
  ~Shared() { write(); }

  void write() {
    std::shared_ptr<CompetitionVault> v;
    {
      std::lock_guard lock(mutex);
      // Cleared before the write: a change made while it runs schedules the next.
      if (!unsaved) return;
      unsaved = false;
      scheduled = false;
      v = vault;
    }
    std::expected<void, std::string> saved;
    {
      auto c = v->lock();
      saved = write_sessions_json(c->folder, c->sessions);
    }
    if (!saved) {
      // Left for the next change or the stop to try again.
      {
        std::lock_guard lock(mutex);
        unsaved = true;
      }
      log_diag_event(DiagLevel::warn, "local_server_save_sessions_failed",
                     json::Object{{"error", json::Value(saved.error())}});
    }
  }

  const std::chrono::milliseconds interval;
  std::mutex mutex;
  bool unsaved = false;                     // guarded by mutex; changed since the last write began
  bool scheduled = false;                   // guarded by mutex; a write is waiting for its time
  std::shared_ptr<CompetitionVault> vault;  // guarded by mutex; set by the first change
};

SessionSaver::SessionSaver(std::chrono::milliseconds interval) : shared_(std::make_shared<Shared>(interval)) {}

void SessionSaver::changed(Runtime* runtime, const std::shared_ptr<CompetitionVault>& vault) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->vault) shared_->vault = vault;
    shared_->unsaved = true;
    if (runtime) {
      if (shared_->scheduled) return;
      shared_->scheduled = true;
    }
  }
  if (!runtime) {
    shared_->write();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(runtime->executor(), shared_->interval);
  timer->async_wait([timer, shared = shared_, runtime](const boost::system::error_code&) {
    asio::post(runtime->blocking_pool(), [shared] { shared->write(); });
  });
}

void SessionSaver::flush() { shared_->write(); }

}  // namespace vanto
