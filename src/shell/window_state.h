// Window geometry that survives a restart: the last normal bounds of the
// main and strip-view windows by label, kept in `window-state.json` in the
// data folder, captured as the user moves, resizes or closes a window and
// applied again when the window is created.
//
// Saving: a move or resize records the bounds and, when no save is armed,
// arms one that writes the file after the save delay (600 ms), so a stream
// of moves costs one write per delay; a close writes at once. Writes of the
// file are serialised by a generation taken with each copy of the map, so a
// copy taken later is never replaced on disk by an earlier one.
//
// Threads: window work (capture, restore, the event handler) runs on the
// GUI thread; the delayed flush runs on the blocking pool. The store's lock
// is never held during a window call or a file write, and no other lock is
// taken while it is held.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_write.h"
#include "common/json/record.h"
#include "common/runtime.h"
#include "platform/webview_host.h"
#include "shell/app_handle.h"

namespace vanto {

inline constexpr const char* kWindowStateFile = "window-state.json";
inline constexpr std::chrono::milliseconds kWindowStateSaveDelay{600};
// Smaller bounds are neither recorded nor restored.
inline constexpr int kMinWindowWidth = 480;
inline constexpr int kMinWindowHeight = 360;

// One window's geometry: outer position and inner size of its normal
// (restored) state, with the state it was in.
struct SavedWindowBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const SavedWindowBounds&, const SavedWindowBounds&) = default;
};
// All six keys are required; out-of-range numbers are refused.
VANTO_JSON_RECORD(SavedWindowBounds, (x, y, width, height, maximized, fullscreen))

using WindowBoundsMap = std::map<std::string, SavedWindowBounds>;

// The file's text: pretty, one member per label in map order, the keys of
// each entry in declaration order, no final line feed.
std::string window_state_text(const WindowBoundsMap& bounds);
// The map a file's text holds; empty when the text is not an object of
// label -> SavedWindowBounds (a repeated label: the later entry wins).
WindowBoundsMap parse_window_state(std::string_view text);

// Writes the map through write_file_atomically, keeping the previous
// contents as the backup copy, with mode 0600 when created.
WriteResult write_window_state_file(const std::filesystem::path& path, const WindowBoundsMap& bounds);

// Maximized and fullscreen flags whose application was put off until the
// window is shown.
struct DeferredWindowFlags {
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const DeferredWindowFlags&, const DeferredWindowFlags&) = default;
};

// What capture learns of a window. A failed question counts as false; a
// position or size that could not be read leaves `bounds` empty.
struct WindowReading {
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  std::optional<Rect> bounds;  // outer position, inner size
};

class WindowRestoreGuard;

// Managed state: the bounds by label and the bookkeeping around saving.
class WindowStateStore {
 public:
  // A copy of the map taken for writing; `generation` grows with each copy.
  struct Copy {
    WindowBoundsMap bounds;
    std::uint64_t generation = 0;
  };
  // What a recorded capture leaves to its caller.
  struct CaptureOutcome {
    enum class Next { nothing, write_now, arm_delayed_save };
    Next next = Next::nothing;
    std::optional<Copy> copy;  // set with write_now
  };

  WindowStateStore(std::filesystem::path path, WindowBoundsMap bounds,
                   std::chrono::milliseconds save_delay = kWindowStateSaveDelay);
  WindowStateStore(const WindowStateStore&) = delete;
  WindowStateStore& operator=(const WindowStateStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::chrono::milliseconds save_delay() const noexcept { return save_delay_; }

  // Records a reading of window `label` under the lock. Nothing is recorded
  // for a hidden or minimized window, a label being restored, or, unless the
  // window is maximized or fullscreen with an entry already kept (whose
  // position and size then stay), unreadable or too small bounds. Forced:
  // when anything is unwritten, clears dirty and save-pending and hands out
  // the copy to write now. Otherwise arms the delayed save when none is.
  CaptureOutcome record(std::string_view label, const WindowReading& reading, bool forced);

  // Clears save-pending; when the map is dirty, clears that too and hands
  // out the copy to write.
  std::optional<Copy> take_dirty_copy();

  // Writes a copy unless a later one already reached the file (success
  // then). Never called with the store's lock held.
  WriteResult write(const Copy& copy);

  std::optional<SavedWindowBounds> saved(std::string_view label) const;
  WindowBoundsMap bounds() const;
  bool dirty() const;
  bool save_pending() const;
  bool is_restoring(std::string_view label) const;

  void defer_window_flags(std::string_view label, DeferredWindowFlags flags);
  // Takes out the flags put off for the label (the start-up task applies them).
  std::optional<DeferredWindowFlags> take_deferred_window_flags(std::string_view label);

 private:
  friend class WindowRestoreGuard;
  void begin_restore(std::string_view label);
  void end_restore(std::string_view label);
  Copy copy_locked();

  const std::filesystem::path path_;
  const std::chrono::milliseconds save_delay_;

  mutable std::mutex mutex_;
  WindowBoundsMap bounds_;                                            // guarded by mutex_
  std::map<std::string, int, std::less<>> restoring_;                 // guarded by mutex_; label -> open guards
  std::map<std::string, DeferredWindowFlags, std::less<>> deferred_;  // guarded by mutex_
  bool dirty_ = false;                                                // guarded by mutex_; map differs from the file
  bool save_pending_ = false;                                         // guarded by mutex_; a delayed save is armed
  std::uint64_t copies_ = 0;                                          // guarded by mutex_; generations handed out

  std::mutex write_mutex_;                // serialises writes of the file; taken without mutex_
  std::uint64_t written_generation_ = 0;  // guarded by write_mutex_; last copy that reached the file
};

// While alive, moves and resizes of its label's window are not recorded.
// Guards for one label may nest.
class WindowRestoreGuard {
 public:
  WindowRestoreGuard(WindowStateStore& store, std::string_view label);
  ~WindowRestoreGuard();
  WindowRestoreGuard(WindowRestoreGuard&& other) noexcept;
  WindowRestoreGuard(const WindowRestoreGuard&) = delete;
  WindowRestoreGuard& operator=(const WindowRestoreGuard&) = delete;
  WindowRestoreGuard& operator=(WindowRestoreGuard&&) = delete;

 private:
  WindowStateStore* store_;  // null once moved from
  std::string label_;
};

// Reads data folder / window-state.json into a new store; a missing,
// unreadable or damaged file gives an empty map (no quarantine, no backup).
std::shared_ptr<WindowStateStore> load_window_state(const std::filesystem::path& data_dir,
                                                    std::chrono::milliseconds save_delay = kWindowStateSaveDelay);

WindowRestoreGuard begin_window_restore(WindowStateStore& store, std::string_view label);

// ---- placement (pure) ----

// Whether enough of the window's top band shows on the monitor: at least
// 80 pixels across and 40 of its top 80 pixels down.
bool shows_on_monitor(const SavedWindowBounds& b, const Rect& monitor);
// At least the minimum size and showing on some monitor.
bool usable_bounds(const SavedWindowBounds& b, const std::vector<MonitorInfo>& monitors);
// 90 % of the monitor (never under the minimum, never over the monitor),
// centred on it.
Rect fallback_rect(const Rect& monitor);
// The fallback on the first monitor that is not the primary one (any
// monitor whose geometry equals the primary's counts as primary; with none
// marked, the first monitor); nothing when every monitor is primary or
// there are none.
std::optional<Rect> other_monitor_fallback(const std::vector<MonitorInfo>& monitors);

// ---- window operations (GUI thread) ----

struct WindowRestoreOptions {
  bool place_on_other_monitor = false;  // without usable saved bounds, prefer another monitor's fallback
  bool defer_window_state = false;      // put a saved maximized or fullscreen state off in the deferred flags
};

// Applies the label's saved bounds when usable, under a restore guard.
// Otherwise: with place_on_other_monitor, the fallback on another monitor
// when there is one; else the window is centred at its current size. With
// defer_window_state a saved maximized or fullscreen state is put off in
// the store's deferred flags; without, fullscreen or else maximized is
// applied at once. Failures of window operations are ignored.
void restore_window_bounds(WindowStateStore& store, AppHandle& app, std::string_view label,
                           WindowRestoreOptions options);

// Takes the label's deferred flags out of the app's store and, under a
// restore guard, makes the window fullscreen or else maximizes it. Nothing
// without a store or deferred flags. For the start-up task, when it reveals
// the main window.
void apply_deferred_window_state(AppHandle& app, std::string_view label);

// Reads the window and records it (WindowStateStore::record); forced writes
// the file before returning, otherwise a delayed save is started on the
// app's runtime when none is armed. Write errors are ignored.
void capture_window_bounds(const std::shared_ptr<WindowStateStore>& store, AppHandle& app, std::string_view label,
                           bool forced);

// Writes the file when the map is dirty (clearing save-pending either way);
// write errors are ignored. Any thread.
void flush_window_state(WindowStateStore& store);

// The delayed save's blocking job: flushes, then lets go of the store.
void flush_window_state_job(std::shared_ptr<WindowStateStore> store);

// Waits the store's save delay, then runs flush_window_state_job on the
// blocking pool; its outcome is ignored.
asio::awaitable<void> save_window_state_debounced(Runtime& rt, std::shared_ptr<WindowStateStore> store);

// Decides a close request of the main window while the exit is not yet
// confirmed: true keeps the window open (the user is being asked), false
// lets it close (the shutdown has run).
using MainWindowCloseGuard = std::function<bool(AppHandle& app)>;

// The host's window-event handler (GUI thread); true refuses a close
// request. Only "main" and "stripview" are handled: moves and resizes are
// captured, a close request is captured with an immediate write, and then,
// for "main" unless ShutdownGuard's exit-confirmed flag is set, the close
// guard decides (an empty guard lets the close go on). Without a
// store nothing is captured.
bool handle_window_event(AppHandle& app, const WindowEvent& event, const MainWindowCloseGuard& close_guard);

// The shutdown's share: captures "main" and then "stripview", those that
// exist, with immediate writes, then flushes. Nothing without a
// store. From another thread the window work is posted to the GUI thread
// and awaited, so its loop must be running.
void save_window_state_at_shutdown(AppHandle& app);

}  // namespace vanto
