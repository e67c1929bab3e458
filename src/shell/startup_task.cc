#include "shell/startup_task.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

#include "common/diag_log.h"
#include "common/json/writer.h"
#include "common/utc_time.h"
#include "local_server/lan_server_host.h"
#include "local_server/lan_server_start.h"
#include "local_server/local_server_manager.h"
#include "shell/tray_status.h"
#include "shell/update_checks.h"
#include "shell/wake_lock.h"
#include "vault/competition_meta.h"
#include "vault/open_competition.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

// The first of several outcomes, offered from any thread; later offers are
// dropped. The waiter resumes on its own executor.
template <class T>
class FirstOf {
 public:
  FirstOf() {
    auto [sender, receiver] = OneShot::make();
    sender_.emplace(std::move(sender));
    receiver_ = std::move(receiver);
  }

  // Whether this offer was the first.
  bool offer(T value) {
    std::optional<OneShot::Sender> sender;
    {
      std::lock_guard lock(mutex_);
      if (value_) return false;
      value_ = value;
      sender = std::move(sender_);
      sender_.reset();
    }
    sender->send();  // outside the lock: it may resume the waiter at once
    return true;
  }

  bool settled() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

  asio::awaitable<T> wait() {
    co_await receiver_.wait();
    std::lock_guard lock(mutex_);
    co_return *value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;                 // guarded by mutex_; set once
  std::optional<OneShot::Sender> sender_;  // guarded by mutex_; fired with the first offer
  OneShot::Receiver receiver_;
};

// Calls `ring` once `after` has passed, unless cancelled first. The timer
// lives on a strand of its own so that cancel() is safe from any thread.
class Alarm {
 public:
  Alarm(const asio::any_io_executor& exec, std::chrono::milliseconds after, std::function<void()> ring)
      : timer_(std::make_shared<asio::steady_timer>(asio::make_strand(exec), after)) {
    asio::post(timer_->get_executor(), [timer = timer_, ring = std::move(ring)] {
      timer->async_wait([timer, ring](const boost::system::error_code& ec) {
        if (!ec) ring();
      });
    });
  }
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;
  ~Alarm() { cancel(); }

  void cancel() {
    asio::post(timer_->get_executor(), [timer = timer_] { timer->cancel(); });
  }

 private:
  std::shared_ptr<asio::steady_timer> timer_;
};

enum class OfferEnd {
  skipped,    // the page fired the gate
  nothing,    // no updater, a failed check or no update
  failed,     // the download or install failed, or the deadline passed
  installed,  // installed within the deadline
};

// Runs the install on the blocking pool and offers whether it succeeded.
// Progress goes to the splash while the total length is known and not 0.
void start_install(AppHandle& app, UpdateInstaller install, std::shared_ptr<const UpdateInfo> update,
                   std::chrono::milliseconds download_timeout, std::stop_token stop,
                   std::shared_ptr<FirstOf<bool>> installed) {
  asio::post(
      app.runtime().blocking_pool(), [&app, install = std::move(install), update = std::move(update), download_timeout,
                                      stop = std::move(stop), installed = std::move(installed)] {
        std::uint64_t downloaded = 0;
        const UpdateChunk on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
          downloaded += length;
          if (!total || *total == 0 || stop.stop_requested()) return;
          std::string progress;
          json::append_double(progress, static_cast<double>(downloaded) / static_cast<double>(*total));
          app.gui().post([&app, progress = std::move(progress)] { app.emit_to("splash", "updating", progress); });
        };
        bool ok = false;
        if (install) {
          try {
            ok = install(*update, download_timeout, on_chunk, stop).has_value();
          } catch (...) {
            // A throwing install is a failed one.
          }
        }
        installed->offer(ok);
      });
}

// The update branch of the offer: check, announce, install within the
// deadline. It offers its end to `race`, where a skip may have come first;
// `abandon` is requested then, which stops the check or the install.
asio::awaitable<void> update_branch(AppHandle& app, std::shared_ptr<FirstOf<OfferEnd>> race, std::stop_token abandon,
                                    UpdateInstaller install, StartupTimings t) {
  std::shared_ptr<Updater> updater = app.services().updater;
  if (!updater) {
    race->offer(OfferEnd::nothing);
    co_return;
  }
  auto job = [updater, timeout = t.check_timeout, abandon] { return updater->check(timeout, abandon); };
  auto checked = co_await app.runtime().run_blocking(std::move(job));
  if (!checked || !*checked || !**checked) {
    race->offer(OfferEnd::nothing);
    co_return;
  }
  if (abandon.stop_requested()) co_return;  // skipped while checking
  auto update = std::make_shared<const UpdateInfo>(std::move(***checked));

  app.gui().post(
      [&app, version = json::string_text(update->version)] { app.emit_to("splash", "update-available", version); });

  auto installed = std::make_shared<FirstOf<bool>>();
  auto stop = std::make_shared<std::stop_source>();
  std::stop_callback on_abandon(abandon, [stop] { stop->request_stop(); });
  Alarm deadline(app.runtime().executor(), t.deadline, [installed, stop] {
    if (installed->offer(false)) stop->request_stop();
  });
  start_install(app, std::move(install), std::move(update), t.download_timeout, stop->get_token(), installed);
  const bool ok = co_await installed->wait();
  deadline.cancel();
  race->offer(ok ? OfferEnd::installed : OfferEnd::failed);
}

// Step 1. Returns whether the program is restarting into an installed update.
asio::awaitable<bool> offer_update_at_start(AppHandle& app, std::shared_ptr<VaultManager> vault, OneShot::Receiver gate,
                                            const StartupHooks& hooks, const StartupTimings& t) {
  if (vault->recovered_from_crash()) {
    log_diag_event(DiagLevel::info, "updater_skipped_crash_recovery", json::Object{});
    co_return false;
  }
  auto active_job = [vault] { return any_competition_active_today(*vault); };
  const JobResult<bool> active = co_await app.runtime().run_blocking(std::move(active_job));
  if (active && *active) {
    log_diag_event(DiagLevel::info, "updater_skipped_tournament_lock", json::Object{});
    app.runtime().spawn(run_delayed_update_check(app, t.delayed_check));
    co_return false;
  }

  auto race = std::make_shared<FirstOf<OfferEnd>>();
  std::stop_source abandon;
  // Runs at once when the page skipped before the task got here.
  gate.on_fire([race, abandon]() mutable {
    if (race->offer(OfferEnd::skipped)) abandon.request_stop();
  });
  if (!race->settled()) {
    UpdateInstaller install = hooks.install;
    std::stop_token token = abandon.get_token();
    app.runtime().spawn(update_branch(app, race, std::move(token), std::move(install), t));
  }
  const OfferEnd end = co_await race->wait();
  if (end == OfferEnd::failed) {
    log_diag_event(DiagLevel::warn, "updater_download_timed_out_or_failed", json::Object{});
  } else if (end == OfferEnd::installed && hooks.after_install) {
    hooks.after_install();
    co_return true;
  }
  co_return false;
}

// The program's LAN host with the wake-lock reason set bound in, as the
// start command gets it.
LanServerHost resume_host(const LanServerHost& host, std::shared_ptr<WakeLockManager> wake_locks) {
  LanServerHost bound = host;
  if (!bound.set_wake_lock && wake_locks) {
    bound.set_wake_lock = [wake_locks](std::string_view reason, bool hold) { wake_locks->set_wake_lock(reason, hold); };
  }
  return bound;
}

// Runs `start(done)` on the GUI thread and waits for it to call done (true)
// or for `limit` to pass (false).
template <class Start>
asio::awaitable<bool> wait_on_gui(AppHandle& app, std::chrono::milliseconds limit, Start start) {
  auto done = std::make_shared<FirstOf<bool>>();
  app.gui().post([start = std::move(start), done]() mutable { start([done] { done->offer(true); }); });
  Alarm alarm(app.runtime().executor(), limit, [done] { done->offer(false); });
  const bool in_time = co_await done->wait();
  alarm.cancel();
  co_return in_time;
}

// Step 3. The splash stays on screen until it has been seen and the main
// window's page has been drawn; the main window is transparent until then
// where the desktop can show that.
asio::awaitable<void> reveal_main_window(AppHandle& app, const StartupHooks& hooks, const StartupTimings& t) {
  auto splash_drawn = wait_on_gui(app, t.page_wait, [&app](auto done) { app.when_page_drawn("splash", done); });
  co_await std::move(splash_drawn);
  auto main_loaded = wait_on_gui(app, t.page_wait, [&app](auto done) { app.when_page_loaded("main", done); });
  co_await std::move(main_loaded);
  auto main_drawn = wait_on_gui(app, t.page_wait, [&app, &hooks](auto done) {
    if (!app.has_window("main")) return done();
    app.show_window_when_drawn("main", done);
    if (hooks.apply_deferred_window_state) hooks.apply_deferred_window_state(app, "main");
    app.focus_window("main");
    // Above the main window while that is still being drawn, also where
    // no window manager keeps it on top.
    if (app.has_window("splash")) app.raise_window("splash");
  });
  if (!co_await std::move(main_drawn)) {
    // Never drawn: shown as it is rather than kept transparent.
    co_await on_gui_thread<bool>(app.gui(), [&app](auto done) {
      if (app.has_window("main")) app.show_window("main");
      done(true);
    });
  }
  auto close = [&app](auto done) {
    if (app.has_window("splash")) app.close_window("splash");
    done(true);
  };
  co_await on_gui_thread<bool>(app.gui(), std::move(close));
  if (auto tray = app.services().tray) refresh_tray_status(*tray, app);
}

std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

bool any_competition_active_today(VaultManager& vault) {
  {
    const VaultConfigFile settings = vault.settings();
    if (settings.tournamentLock || settings.activeLocalServer) return true;
  }
  const std::string today = utc_now_iso().substr(0, 10);
  std::error_code ec;
  fs::directory_iterator it(vault.vault_dir(), ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!it->is_directory(ec)) continue;
    const fs::path folder = it->path();
    auto meta = read_meta_json(folder / "meta.json", folder / "quarantine");
    if (!meta) continue;
    const json::Value& competition = meta->value.competition;
    const std::string starts = text_member(competition, "starts");
    const json::Value* ends_value = competition.is_object() ? competition.find("ends") : nullptr;
    const std::string ends = ends_value && ends_value->is_string() ? std::string(ends_value->as_string()) : starts;
    if (starts.size() == 10 && ends.size() == 10 && starts <= today && today <= ends) return true;
  }
  return false;
}

asio::awaitable<void> auto_resume_local_server(Runtime& rt, const ProgramServices& services) {
  auto vault = services.vault;
  if (!vault) co_return;
  const std::optional<ActiveLocalServerConfig> active = vault->settings().activeLocalServer;
  if (!active) co_return;
  auto failed = [&active](std::string_view error) {
    log_diag_event(DiagLevel::warn, "local_server_autoresume_failed",
                   json::Object{{"competitionId", active->competitionId}, {"error", std::string(error)}});
  };
  auto server = services.server;
  auto host = services.lan_host;
  if (!server || !host) {
    failed(kHostingUnavailable);
    co_return;
  }

  // The competition as it is on disk: no metadata merged, no entries added.
  auto open_job = [vault, id = active->competitionId] { return open_competition_vault(*vault, id); };
  auto opened = co_await rt.run_blocking(std::move(open_job));
  if (!opened) {
    failed("Could not open competition vault: " + opened.error());
    co_return;
  }
  if (!*opened) {
    failed(opened->error());
    co_return;
  }

  LanServerHost bound = resume_host(*host, services.wake_locks);
  auto starting =
      start_lan_server(rt, bound, server, **opened, active->competitionId, active->hostAccount, active->port, vault);
  auto status = co_await std::move(starting);
  if (!status) {
    failed(status.error());
    co_return;
  }
  // config.json already names this server.
  notify_local_server_changed(bound, "auto-resumed");
  log_diag_event(DiagLevel::info, "local_server_autoresumed",
                 json::Object{{"competitionId", active->competitionId},
                              {"port", json::Value(static_cast<unsigned>(status->port))}});
}

asio::awaitable<void> run_startup_task(AppHandle& app, OneShot::Receiver gate, StartupHooks hooks,
                                       StartupTimings timings) {
  if (std::shared_ptr<VaultManager> vault = app.services().vault) {
    auto offer = offer_update_at_start(app, vault, std::move(gate), hooks, timings);
    if (co_await std::move(offer)) co_return;  // restarting into the update
    auto resume = auto_resume_local_server(app.runtime(), app.services());
    co_await std::move(resume);
  }
  auto reveal = reveal_main_window(app, hooks, timings);
  co_await std::move(reveal);
}

}  // namespace vanto
