/*
 * Runs update checks on the blocking pool and hands the answer to the page, both as a stored
 * version and as an event. The delayed check and the periodic loop go through
 * check_update_and_notify, which drops a failed check silently, whereas the page's own command
 * turns the failure into a result. In both cases a failure leaves the stored version as it was,
 * while a successful check that finds nothing clears it.
 */
#include "shell/update_checks.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "common/diag_log.h"
#include "shell/updater.h"

namespace vanto {
namespace {

// Records the answer, then sends it to "main" and waits until it is sent.
asio::awaitable<void> record_and_notify(AppHandle& app, std::optional<std::string> version) {
  // The version is stored before the event goes out, so a page that reacts by asking for the
  // pending version finds the new one. The lock ends with this block and is not held across the
  // co_await below.
  if (auto pending = app.services().pending_update) {
    std::lock_guard lock(pending->mutex);
    pending->version = version;
  }
  auto send = [&app, &version](auto done) {
    emit_update_available(app, version);
    done(true);
  };
  co_await on_gui_thread<bool>(app.gui(), std::move(send));
}

std::optional<std::string> found_version(const UpdateCheck& check) {
  // The outer test is for a failed check and the inner one for no update. Both give nullopt, so
  // callers test for failure first.
  if (check && *check) return (*check)->version;
  return std::nullopt;
}

}  // namespace

asio::awaitable<UpdateCheck> run_update_check(AppHandle& app, std::chrono::milliseconds timeout) {
  std::shared_ptr<Updater> updater = app.services().updater;
  if (!updater) co_return std::unexpected(std::string(kNoUpdaterText));
  // The job holds its own reference to the updater, which keeps it alive while the check runs on
  // the pool.
  auto job = [updater, timeout] { return updater->check(timeout); };
  auto done = co_await app.runtime().run_blocking(std::move(job));
  // `done` fails when the task itself failed; an error from the check travels inside `*done` and
  // is passed on unchanged.
  if (!done) co_return std::unexpected("Update check task failed: " + done.error());
  co_return std::move(*done);
}

std::string to_json(const UpdateCheckResult& r) { return json::record_text(r); }

void emit_update_available(AppHandle& app, std::optional<std::string> version) {
  std::string payload = version ? json::string_text(*version) : "null";
  // Sending directly on the GUI thread is what lets record_and_notify report completion after the
  // event. From another thread the call returns once the event is posted.
  if (app.gui().is_current()) {
    app.emit_to("main", "desktop-update-available", payload);
    return;
  }
  app.gui().post([&app, payload = std::move(payload)] { app.emit_to("main", "desktop-update-available", payload); });
}

asio::awaitable<void> check_update_and_notify(AppHandle& app, std::chrono::milliseconds timeout) {
  auto check = run_update_check(app, timeout);
  const UpdateCheck answer = co_await std::move(check);
  if (!answer) co_return;
  auto notify = record_and_notify(app, found_version(answer));
  co_await std::move(notify);
}

asio::awaitable<void> run_delayed_update_check(AppHandle& app, std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_await check_update_and_notify(app);
}

asio::awaitable<void> run_update_check_loop(AppHandle& app, std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto tick = std::chrono::steady_clock::now();
  for (;;) {
    // The next time is counted from the previous tick, not from the end of the check, so slow
    // checks do not shift the schedule. With a one-hour period started at 12:00, a check ending at
    // 13:02 is followed by one at 14:00. The first check comes one full period after the start.
    tick += period;
    timer.expires_at(tick);
    co_await timer.async_wait(asio::use_awaitable);
    co_await check_update_and_notify(app);
  }
}

asio::awaitable<CommandResult> desktop_check_for_update(std::shared_ptr<AppHandle> app,
                                                        std::chrono::milliseconds timeout) {
  auto check = run_update_check(*app, timeout);
  const UpdateCheck answer = co_await std::move(check);
  if (!answer) co_return to_json(UpdateCheckResult{false, std::nullopt, answer.error()});
  auto notify = record_and_notify(*app, found_version(answer));
  co_await std::move(notify);
  // A found update gives true with its version; no update gives false with neither version nor
  // error.
  co_return to_json(UpdateCheckResult{answer->has_value(), found_version(answer), std::nullopt});
}

CommandResult desktop_pending_update(PendingUpdateState& pending) {
  std::optional<std::string> version;
  {
    std::lock_guard lock(pending.mutex);
    version = pending.version;
  }
  if (!version) return null_result();
  return json::string_text(*version);
}

CommandResult skip_update(UpdateGate& gate) {
  log_diag_event(DiagLevel::info, "updater_skipped_by_user", json::Object{});
  std::lock_guard lock(gate.mutex);
  // The sender is taken out on first use, so a repeated skip signals nothing and still answers
  // null.
  if (gate.sender) {
    OneShot::Sender sender = std::move(*gate.sender);
    gate.sender.reset();
    sender.send();
  }
  return null_result();
}

}  // namespace vanto
