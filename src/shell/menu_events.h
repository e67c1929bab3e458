// The tray menu's actions and the three ways of ending the application
// (the tray's Quit, closing the main window, an exit request of the event
// loop). While a competition is active every path asks first, with one
// confirmation dialog at a time; whichever path ends the application runs
// the orderly shutdown before it does.
//
// Threads: the handlers and show_close_guard_dialog run on the GUI thread.
// A dialog's answer runs on a short-lived thread of its own (so the
// shutdown it may start is off the GUI thread, whose loop must keep running
// meanwhile); those threads are kept in the app's GuardAnswerThreads, which
// the app's owner joins (join_guard_answers) before the app goes away.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "shell/app_handle.h"

namespace vanto {

// The confirmation dialog of all three paths: warning kind, the warnings
// joined by single spaces, an empty line, then the fixed question.
MessageDialog quit_guard_dialog(const std::vector<std::string>& warnings);

// A tray menu item was chosen (GUI thread). Ids are compared exactly; ids
// not in the menu's table (the status line among them) do nothing.
void handle_menu_event(AppHandle& app, std::string_view id);

// The tray's Quit (GUI thread): with the exit already confirmed or nothing
// active, the shutdown and an exit request with code 0; otherwise the app
// is brought forward and the dialog asked, unless one is already open (the
// request is then dropped).
void run_quit_guard(AppHandle& app);

// The host's exit-requested handler (GUI thread); true holds the exit back.
// A request carrying a code, or one made after the exit was confirmed,
// passes after the shutdown; so does one with nothing active (without
// confirming the exit). Otherwise it is held and the dialog asked unless
// one is open; no window is brought forward.
bool handle_run_event(AppHandle& app, std::optional<int> exit_code);

// The close guard that handle_window_event consults for a close request of
// "main" while the exit is not confirmed: with warnings it asks and keeps
// the window open (true); with nothing active it runs the shutdown and lets
// the window close (false).
bool guard_main_window_close(AppHandle& app);

// Asks whether to close `window` anyway (GUI thread), unless a dialog is
// already open; its close stays refused by the caller meanwhile. `warnings`
// is not empty.
void show_close_guard_dialog(AppHandle& app, std::vector<std::string> warnings, std::string window);

// The answers (any thread; the dialogs' own threads). Both clear the
// prompt-open flag. Yes confirms the exit and runs the shutdown, then
// closes `window` or requests the exit with code 0; no changes nothing more.
void answer_close_guard_dialog(AppHandle& app, std::string_view window, bool answer);
void answer_quit_guard_dialog(AppHandle& app, bool answer);

// The threads that carry dialog answers (a service of the program; without
// it an answer runs where the dialog gives it).
class GuardAnswerThreads {
 public:
  GuardAnswerThreads() = default;
  GuardAnswerThreads(const GuardAnswerThreads&) = delete;
  GuardAnswerThreads& operator=(const GuardAnswerThreads&) = delete;
  ~GuardAnswerThreads();  // joins what is still running

  // Runs `work` on a new thread; false when none could be started (`work`
  // has then not run). Threads that have finished are joined here.
  bool start(std::function<void()> work);
  // Waits for every thread started so far, and for those they start. Not
  // from one of these threads.
  void join_all();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;  // guarded by mutex_
};

// Joins the app's answer threads, if any were started. Call before the app
// (its services, its GUI loop) goes away, from a thread that is not one of them.
void join_guard_answers(AppHandle& app);

}  // namespace vanto
