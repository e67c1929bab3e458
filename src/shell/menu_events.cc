/*
 * Turns tray menu choices into actions and decides whether the application may end. Each way of
 * ending collects the quit warnings: with none it shuts down at once, otherwise it opens one
 * dialog whose answer finishes the job later. Two flags in the shared ShutdownGuard link these
 * steps: prompt_open keeps a second dialog from opening, and exit_confirmed lets later requests
 * pass without asking. Answers go through GuardAnswerThreads, which must be joined before the app
 * goes away because the closures hold a plain reference to it.
 */
#include "shell/menu_events.h"

#include <system_error>
#include <utility>

#include "common/json/writer.h"
#include "shell/shell_states.h"
#include "shell/shutdown.h"
#include "shell/tray_actions.h"
#include "vault/vault_manager.h"

namespace vanto {
namespace {

// The program builds the guard with its window system; before set-up has
// built it, a call works on flags of its own.
std::shared_ptr<ShutdownGuard> shutdown_guard(AppHandle& app) {
  if (auto guard = app.services().shutdown) return guard;
  return std::make_shared<ShutdownGuard>();
}

// Sends the page action to "main" after what was posted before (the focus).
void send_menu_action(AppHandle& app, std::string_view action) {
  // The action is encoded as a JSON string before posting, so the closure owns its text and does
  // not depend on the caller's view.
  app.gui().post([&app, payload = json::string_text(action)] { app.emit_to("main", kMenuActionEvent, payload); });
}

// Runs the answer on a thread of its own; when none can be started, here
// rather than losing it (shutdown_app also runs on the GUI thread).
void answer_off_thread(AppHandle& app, std::function<void()> answer) {
  auto threads = app.services().guard_answers;
  // start is given a copy, so `answer` is still whole and can be called here when no thread was
  // started.
  if (!threads || !threads->start(answer)) answer();
}

// Builds the dialog here and opens it on the GUI thread without waiting.
void show_guard_dialog(AppHandle& app, const std::vector<std::string>& warnings, std::function<void(bool)> on_answer) {
  // The dialog is built before posting because `warnings` is only a reference and may be gone when
  // the GUI thread runs the closure.
  app.gui().post([&app, dialog = quit_guard_dialog(warnings), on_answer = std::move(on_answer)] {
    app.dialogs().message(
        dialog, [&app, on_answer](bool answer) { answer_off_thread(app, [on_answer, answer] { on_answer(answer); }); });
  });
}

void shut_down_and_request_exit(AppHandle& app) {
  shutdown_app(app);
  app.request_exit(0);
}

}  // namespace

MessageDialog quit_guard_dialog(const std::vector<std::string>& warnings) {
  MessageDialog d;
  d.title = "Competition active";
  // The warnings "A." and "B." give "A. B.", followed by the blank line and the question.
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) d.text += ' ';
    d.text += warnings[i];
  }
  d.text += "\n\nYour competition data is backed up on disk. Close vanto anyway?";
  d.warning = true;
  d.ok_label = "Close anyway";
  d.cancel_label = "Keep running";
  return d;
}

void handle_menu_event(AppHandle& app, std::string_view id) {
  if (id == "tray-show") {
    focus_app_window(app);
  } else if (id == "menu-settings") {
    focus_app_window(app);
    send_menu_action(app, "settings");
  } else if (id == "menu-open-stripview") {
    focus_app_window(app);
    send_menu_action(app, "open-stripview");
  } else if (id == "menu-check-updates") {
    focus_app_window(app);
    send_menu_action(app, "check-updates");
  } else if (id == "menu-export-diagnostics") {
    focus_app_window(app);
    send_menu_action(app, "export-diagnostics");
  } else if (id == "menu-backup-now") {
    // The backup is spawned on the runtime, so the handler returns at once, and unlike the other
    // items the window is not brought forward.
    app.runtime().spawn(run_backup_now(app, app.services().vault));
  } else if (id == "tray-quit") {
    run_quit_guard(app);
  }
}

void run_quit_guard(AppHandle& app) {
  const auto guard = shutdown_guard(app);
  if (guard->exit_confirmed.load()) {
    shut_down_and_request_exit(app);
    return;
  }
  std::vector<std::string> warnings = collect_quit_warnings(app);
  if (warnings.empty()) {
    guard->exit_confirmed.store(true);
    shut_down_and_request_exit(app);
    return;
  }
  // Focusing comes before the flag test, so choosing Quit again while a dialog is open still
  // brings the app to the front.
  focus_app_window(app);
  // exchange tests and sets the flag in one atomic step, so of two requests only one sees false
  // and opens the dialog. The answer functions clear it again.
  if (guard->prompt_open.exchange(true)) return;
  show_guard_dialog(app, warnings, [&app](bool answer) { answer_quit_guard_dialog(app, answer); });
}

bool handle_run_event(AppHandle& app, std::optional<int> exit_code) {
  const auto guard = shutdown_guard(app);
  // This tests whether a code is present, not its value: a request with code 0 passes as well.
  if (exit_code || guard->exit_confirmed.load()) {
    shutdown_app(app);
    return false;
  }
  std::vector<std::string> warnings = collect_quit_warnings(app);
  if (warnings.empty()) {
    shutdown_app(app);
    return false;
  }
  if (!guard->prompt_open.exchange(true)) {
    show_guard_dialog(app, warnings, [&app](bool answer) { answer_quit_guard_dialog(app, answer); });
  }
  // The exit is held even when no new dialog was opened, because the one already open still has to
  // be answered.
  return true;
}

bool guard_main_window_close(AppHandle& app) {
  std::vector<std::string> warnings = collect_quit_warnings(app);
  if (warnings.empty()) {
    shutdown_app(app);
    return false;
  }
  // From here the window closes only through answer_close_guard_dialog, which asks for the close
  // again after a yes.
  show_close_guard_dialog(app, std::move(warnings), "main");
  return true;
}

void show_close_guard_dialog(AppHandle& app, std::vector<std::string> warnings, std::string window) {
  if (shutdown_guard(app)->prompt_open.exchange(true)) return;
  show_guard_dialog(app, warnings, [&app, window = std::move(window)](bool answer) {
    answer_close_guard_dialog(app, window, answer);
  });
}

void answer_close_guard_dialog(AppHandle& app, std::string_view window, bool answer) {
  const auto guard = shutdown_guard(app);
  // Cleared for either answer; if a no left it set, later attempts to quit would be held or
  // dropped without any dialog.
  guard->prompt_open.store(false);
  if (!answer) return;
  // Set before the shutdown starts, so a close or exit request arriving while it runs does not ask
  // again.
  guard->exit_confirmed.store(true);
  shutdown_app(app);
  // The close request this causes finds the exit confirmed and goes through.
  app.gui().post([&app, label = std::string(window)] { app.close_window(label); });
}

void answer_quit_guard_dialog(AppHandle& app, bool answer) {
  const auto guard = shutdown_guard(app);
  guard->prompt_open.store(false);
  if (!answer) return;
  guard->exit_confirmed.store(true);
  shut_down_and_request_exit(app);
}

GuardAnswerThreads::~GuardAnswerThreads() { join_all(); }

// Takes the finished workers off the list and starts the new thread under the lock, then joins the
// finished ones after releasing it.
bool GuardAnswerThreads::start(std::function<void()> work) {
  std::vector<Worker> finished;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->finished->load()) {
        finished.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    // The flag is shared by the thread and its Worker entry, so it stays valid however the entry
    // is moved within or out of the vector.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread t([work = std::move(work), flag] {
        work();
        // Stored as the last step, so joining a worker marked finished waits only for the thread
        // to wind down, not for its work.
        flag->store(true);
      });
      workers_.push_back(Worker{std::move(t), std::move(flag)});
      started = true;
    } catch (const std::system_error&) {
    }
  }
  for (Worker& w : finished) w.thread.join();
  return started;
}

// Each round swaps the list out and joins without the lock, so a running answer can still call
// start. Threads added meanwhile are picked up by the next round, and only an empty list ends the
// loop.
void GuardAnswerThreads::join_all() {
  for (;;) {
    std::vector<Worker> running;
    {
      std::lock_guard lock(mutex_);
      running.swap(workers_);
    }
    if (running.empty()) return;
    for (Worker& w : running) w.thread.join();
  }
}

void join_guard_answers(AppHandle& app) {
  if (auto threads = app.services().guard_answers) threads->join_all();
}

}  // namespace vanto
