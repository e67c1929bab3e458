// The one-off task the set-up starts last, while the splash is on screen
// and the main window still hidden:
//   1. the update offer: unless the last run crashed or a competition is
//      under way, check for an update and, when there is one, announce it
//      on the splash and download and install it, showing progress there;
//      the page can skip this at any moment through the update gate;
//   2. the resume of the LAN server that config.json still names (only an
//      unclean end leaves one there);
//   3. the reveal: once the splash has been drawn and the main window's
//      page has loaded, show the main window with its deferred maximized
//      or full-screen state; once its page has been drawn, close the
//      splash and refresh the tray status. Each wait ends after `page_wait`.
// It ends after step 3, or in the restart after an installed update.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "common/one_shot.h"
#include "common/runtime.h"
#include "shell/app_handle.h"
#include "shell/program_services.h"
#include "shell/updater.h"
#include "vault/vault_manager.h"

namespace vanto {

struct StartupTimings {
  std::chrono::milliseconds check_timeout{5000};
  std::chrono::milliseconds download_timeout{45000};  // handed to the install
  std::chrono::milliseconds deadline{60000};          // the whole install, from just after `update-available`
  std::chrono::milliseconds delayed_check{5000};      // after an offer held back by a competition day
  std::chrono::milliseconds page_wait{5000};          // the longest each wait of the reveal for a page
};

// What the program supplies to the task; each may be empty.
struct StartupHooks {
  // Downloads and installs an update; run on the blocking pool and asked to
  // stop (through its stop token) when the page skips or the deadline
  // passes. Empty: installing is not available, which counts as a failed
  // download.
  UpdateInstaller install;
  // After an installed update, in this order: marks the clean stop in the
  // data folder, releases the single-instance guard and restarts the
  // program. The task does not go on after it. Empty: the task goes on to
  // the resume and the reveal.
  std::function<void()> after_install;
  // Applies the deferred maximized or full-screen state recorded for the
  // window (full screen wins) under a window-restore guard, and forgets it.
  // Called on the GUI thread after the window is shown, before it gets the
  // focus. Empty: no window-state store, nothing applied.
  std::function<void(AppHandle& app, std::string_view label)> apply_deferred_window_state;
};

inline constexpr std::string_view kHostingUnavailable = "Hosting on the local network is not available in this build";
inline constexpr std::string_view kInstallUnavailable = "Installing updates is not available in this build";

// Whether the update offer at start must be held back: the tournament lock
// is on, config.json names an active LAN server, or some competition's
// meta.json (read by the state-file rule) has `starts`..`ends` containing
// today's UTC date (both 10 bytes, compared byte by byte; a missing or
// non-text `ends` means `starts`). A blocking job; every failure inside
// counts as no competition.
bool any_competition_active_today(VaultManager& vault);

// The resume step on its own (the vault driver runs it at its start too).
// When config.json names an active LAN server (only an unclean end leaves
// one), opens that competition as it is on disk and starts the server on the
// recorded port with the LanServerHost, LocalServerManager and
// WakeLockManager of `services`; config.json is not written. Then
// local-server-changed "auto-resumed" through the host and info
// local_server_autoresumed {competitionId, port}. Any failure: warn
// local_server_autoresume_failed {competitionId, error}, and config.json
// keeps the server for the next start.
asio::awaitable<void> auto_resume_local_server(Runtime& rt, const ProgramServices& services);

// The task (detached on the runtime). Needs the app's vault (without one
// it only reveals the main window); its updater and tray are used when
// present. The offer never records the
// version it finds in PendingUpdateState.
// `gate` is the receiving side of the UpdateGate's signal.
asio::awaitable<void> run_startup_task(AppHandle& app, OneShot::Receiver gate, StartupHooks hooks = {},
                                       StartupTimings timings = {});

}  // namespace vanto
