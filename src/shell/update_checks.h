// The update checks besides the offer at start: the six-hourly check, the
// delayed check after a held-back offer, and the page's update commands.
// Checks never download. Every check that gets an answer records it in
// PendingUpdateState and tells the main window (`desktop-update-available`
// with the version or null); a failed check changes nothing and says
// nothing, except in the reply of desktop_check_for_update.
//
// The updater is the app's updater service; without one
// every check fails with kNoUpdaterText.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_result.h"
#include "common/json/record.h"
#include "common/runtime.h"
#include "shell/app_handle.h"
#include "shell/shell_states.h"
#include "shell/updater.h"

namespace vanto {

inline constexpr std::chrono::milliseconds kNotifyCheckTimeout{6000};
inline constexpr std::chrono::milliseconds kCommandCheckTimeout{8000};
inline constexpr std::chrono::milliseconds kDelayedCheckDelay{5000};
inline constexpr std::chrono::milliseconds kUpdateCheckPeriod{21600 * 1000};

inline constexpr std::string_view kNoUpdaterText = "Could not check for updates: no updater is set up";

// The reply of desktop_check_for_update.
struct UpdateCheckResult {
  bool available = false;
  std::optional<std::string> version;  // the update found
  std::optional<std::string> problem;  // why the check failed
};
VANTO_JSON_RECORD(UpdateCheckResult, (available, version, problem))
std::string to_json(const UpdateCheckResult& r);  // compact

// The app's updater's check on the blocking pool; kNoUpdaterText
// without one.
asio::awaitable<UpdateCheck> run_update_check(AppHandle& app, std::chrono::milliseconds timeout);

// Sends `desktop-update-available` to the window "main": the version as a
// JSON string, or null. Callable from any thread (the send runs on the GUI
// thread); a failed send is ignored.
void emit_update_available(AppHandle& app, std::optional<std::string> version);

// One check; on an answer, records it (when PendingUpdateState is
// present) and then notifies the main window. Never fails.
asio::awaitable<void> check_update_and_notify(AppHandle& app, std::chrono::milliseconds timeout = kNotifyCheckTimeout);

// A detached task: waits `delay` (monotonic), runs check_update_and_notify once.
asio::awaitable<void> run_delayed_update_check(AppHandle& app, std::chrono::milliseconds delay = kDelayedCheckDelay);

// A detached task that never ends: a check at every multiple of `period`
// after its start (not at once); a check is run to its end before the next
// tick is awaited, and ticks missed meanwhile follow at once.
asio::awaitable<void> run_update_check_loop(AppHandle& app, std::chrono::milliseconds period = kUpdateCheckPeriod);

// Command: checks and replies UpdateCheckResult, never an error. An answer
// is recorded in PendingUpdateState and sent to "main" before the reply; a
// failed check (or a missing updater) is only the reply's `problem`.
asio::awaitable<CommandResult> desktop_check_for_update(std::shared_ptr<AppHandle> app,
                                                        std::chrono::milliseconds timeout = kCommandCheckTimeout);

// Command: the recorded version as a JSON string, or null.
CommandResult desktop_pending_update(PendingUpdateState& pending);

// Command: writes info updater_skipped_by_user {} (every time), takes the
// sender out of the gate and fires it (only the first call finds one);
// replies null.
CommandResult skip_update(UpdateGate& gate);

}  // namespace vanto
