/*
 * Remembers where windows were and puts them back. A window event leads to a reading of the
 * window, which the store merges into a map by label; the store then tells the caller to write
 * now, to arm a timer or to do nothing, and the write happens after its lock is released.
 * Restoring goes the other way: saved bounds are checked against the present monitors and applied
 * while a guard makes the store ignore the events this causes. The dirty and save-pending flags
 * and the copy generations tie the immediate, delayed and shutdown writes together.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <climits>
#include <future>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "common/file_io.h"
#include "shell/shell_states.h"

namespace vanto {
namespace {

// Window calls take int; a saved size beyond it is capped rather than wrapped.
int as_int(std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX)); }

// Position and size twice: some window managers adjust the position once
// the size changes.
void place_window(AppHandle& app, std::string_view label, int x, int y, int width, int height) {
  for (int i = 0; i < 2; ++i) {
    app.set_window_position(label, x, y);
    app.set_window_size(label, width, height);
  }
}

// Stops at the first answer that makes the rest useless: a hidden or minimized window keeps the
// defaults for the remaining fields, and record() drops such a reading anyway.
WindowReading read_window(AppHandle& app, std::string_view label) {
  WindowReading r;
  r.visible = app.is_visible(label);
  if (!r.visible) return r;
  r.minimized = app.is_minimized(label);
  if (r.minimized) return r;
  r.maximized = app.is_maximized(label);
  r.fullscreen = app.is_fullscreen(label);
  r.bounds = app.window_bounds(label);
  return r;
}

}  // namespace

std::string window_state_text(const WindowBoundsMap& bounds) { return json::value_text(bounds, json::Style::pretty); }

WindowBoundsMap parse_window_state(std::string_view text) {
  auto read = json::read_text<WindowBoundsMap>(text);
  return read ? std::move(*read) : WindowBoundsMap{};
}

WriteResult write_window_state_file(const std::filesystem::path& path, const WindowBoundsMap& bounds) {
  return write_file_atomically(path, window_state_text(bounds), {.keep_backup = true, .private_file = true});
}

// ---- WindowStateStore ----

WindowStateStore::WindowStateStore(std::filesystem::path path, WindowBoundsMap bounds,
                                   std::chrono::milliseconds save_delay)
    : path_(std::move(path)), save_delay_(save_delay), bounds_(std::move(bounds)) {}

// The caller must hold mutex_, so that the map and its number belong together. The count is raised
// first: the first copy gets 1, which is above the initial written generation of 0 and so is
// written.
WindowStateStore::Copy WindowStateStore::copy_locked() { return Copy{bounds_, ++copies_}; }

WindowStateStore::CaptureOutcome WindowStateStore::record(std::string_view label, const WindowReading& reading,
                                                          bool forced) {
  if (!reading.visible || reading.minimized) return {};
  std::lock_guard lock(mutex_);
  // This also holds for a forced capture: a close during a restore records nothing and hands out
  // no copy.
  if (restoring_.contains(label)) return {};
  const auto it = bounds_.find(std::string(label));
  SavedWindowBounds next;
  // With 1200x800 at (100, 50) kept, a maximized reading of 1920x1040 at (0, 0) changes just the
  // flags. Without a kept entry the reading's own bounds are taken below, flags included.
  if ((reading.maximized || reading.fullscreen) && it != bounds_.end()) {
    // A maximized or fullscreen window reports the screen's bounds, not the
    // ones to come back to.
    next = it->second;
    next.maximized = reading.maximized;
    next.fullscreen = reading.fullscreen;
  } else {
    // The empty case is tested before the bounds are dereferenced. The minimum also keeps negative
    // sizes away from the unsigned casts below; a window of 479x700 is dropped.
    if (!reading.bounds || reading.bounds->width < kMinWindowWidth || reading.bounds->height < kMinWindowHeight) {
      return {};
    }
    const Rect& r = *reading.bounds;
    next = SavedWindowBounds{r.x,
                             r.y,
                             static_cast<std::uint32_t>(r.width),
                             static_cast<std::uint32_t>(r.height),
                             reading.maximized,
                             reading.fullscreen};
  }
  // An unchanged reading still matters while the map is dirty: a close right after a move reads
  // the same bounds, and has to write what the move left unwritten.
  if (it != bounds_.end() && it->second == next) {
    if (!dirty_) return {};
  } else {
    bounds_.insert_or_assign(std::string(label), next);
    dirty_ = true;
  }
  // A timer armed earlier keeps running. When it fires it finds the map clean and writes nothing,
  // unless a newer change has come in, which it then saves.
  if (forced) {
    dirty_ = false;
    save_pending_ = false;
    return {CaptureOutcome::Next::write_now, copy_locked()};
  }
  // The armed save copies the map when it fires, not when it was armed, so it includes this
  // change. Moves at 0, 200 and 400 ms with a 600 ms delay give one write holding the third
  // position.
  if (save_pending_) return {};
  save_pending_ = true;
  return {CaptureOutcome::Next::arm_delayed_save, std::nullopt};
}

std::optional<WindowStateStore::Copy> WindowStateStore::take_dirty_copy() {
  std::lock_guard lock(mutex_);
  // Cleared even when nothing is dirty; if it stayed set, record() would arm no further delayed
  // save.
  save_pending_ = false;
  if (!dirty_) return std::nullopt;
  dirty_ = false;
  return copy_locked();
}

WriteResult WindowStateStore::write(const Copy& copy) {
  std::lock_guard lock(write_mutex_);
  // The check and the file write share write_mutex_, so they can't interleave with another write.
  // If copy 5 from a close reaches the file before copy 4 from the timer, copy 4 is skipped here.
  if (copy.generation <= written_generation_) return {};
  WriteResult r = write_window_state_file(path_, copy.bounds);
  // A failed write leaves room for an earlier copy: it is still newer than the file.
  if (r) written_generation_ = copy.generation;
  return r;
}

std::optional<SavedWindowBounds> WindowStateStore::saved(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = bounds_.find(std::string(label));
  if (it == bounds_.end()) return std::nullopt;
  return it->second;
}

WindowBoundsMap WindowStateStore::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

bool WindowStateStore::dirty() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

bool WindowStateStore::save_pending() const {
  std::lock_guard lock(mutex_);
  return save_pending_;
}

bool WindowStateStore::is_restoring(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return restoring_.contains(label);
}

void WindowStateStore::defer_window_flags(std::string_view label, DeferredWindowFlags flags) {
  std::lock_guard lock(mutex_);
  deferred_.insert_or_assign(std::string(label), flags);
}

std::optional<DeferredWindowFlags> WindowStateStore::take_deferred_window_flags(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = deferred_.find(label);
  if (it == deferred_.end()) return std::nullopt;
  const DeferredWindowFlags flags = it->second;
  // Taking the flags out means that a second call for the label finds nothing, so one deferral is
  // applied at most once.
  deferred_.erase(it);
  return flags;
}

void WindowStateStore::begin_restore(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = restoring_.find(label);
  if (it == restoring_.end()) it = restoring_.emplace(std::string(label), 0).first;
  ++it->second;
}

void WindowStateStore::end_restore(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = restoring_.find(label);
  // record() tests whether the label is present, not its count, so the entry has to go when the
  // last guard ends. With two nested guards the count runs 1, 2, 1 and then the entry is erased.
  if (it != restoring_.end() && --it->second == 0) restoring_.erase(it);
}

// Keeps a plain pointer, so the store must outlive the guard.
WindowRestoreGuard::WindowRestoreGuard(WindowStateStore& store, std::string_view label)
    : store_(&store), label_(label) {
  store_->begin_restore(label_);
}

WindowRestoreGuard::~WindowRestoreGuard() {
  if (store_) store_->end_restore(label_);
}

// Emptying the source leaves one guard to call end_restore(). Otherwise the count would drop twice
// for one begin_restore() and could end an outer guard's hold early.
WindowRestoreGuard::WindowRestoreGuard(WindowRestoreGuard&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), label_(std::move(other.label_)) {}

std::shared_ptr<WindowStateStore> load_window_state(const std::filesystem::path& data_dir,
                                                    std::chrono::milliseconds save_delay) {
  const std::filesystem::path path = data_dir / kWindowStateFile;
  auto text = fileio::read_file(path);
  return std::make_shared<WindowStateStore>(path, text ? parse_window_state(*text) : WindowBoundsMap{}, save_delay);
}

WindowRestoreGuard begin_window_restore(WindowStateStore& store, std::string_view label) {
  return WindowRestoreGuard(store, label);
}

// ---- placement ----

bool shows_on_monitor(const SavedWindowBounds& b, const Rect& m) {
  // 64-bit: a saved width may be anything up to 2^32 - 1.
  const std::int64_t x = b.x, y = b.y, w = b.width;
  // The nearer right edge minus the farther left edge; negative when the two don't meet. On a
  // monitor spanning 0 to 1920, a window 800 wide at x = 1860 shows 60 pixels and fails, while at
  // x = 1800 it shows 120 and passes.
  const std::int64_t across = std::min(x + w, std::int64_t{m.x} + m.width) - std::max(x, std::int64_t{m.x});
  // Only the top band counts: it holds the title bar the user drags by.
  const std::int64_t down = std::min(y + 80, std::int64_t{m.y} + m.height) - std::max(y, std::int64_t{m.y});
  // On a monitor whose top is 0, a window at y = -30 shows 50 pixels of its band and passes; at y
  // = -50 it shows 30 and fails.
  return across >= 80 && down >= 40;
}

bool usable_bounds(const SavedWindowBounds& b, const std::vector<MonitorInfo>& monitors) {
  if (b.width < static_cast<std::uint32_t>(kMinWindowWidth) ||
      b.height < static_cast<std::uint32_t>(kMinWindowHeight)) {
    return false;
  }
  // An empty monitor list gives false, so the caller falls back to its other placements.
  return std::any_of(monitors.begin(), monitors.end(),
                     [&](const MonitorInfo& m) { return shows_on_monitor(b, m.geometry); });
}

// A 1920x1080 monitor gives 1728x972, offset by 96 and 54. The cap comes after the minimum, so the
// monitor wins: a width of 500 gives 480, but a width of 400 gives 400.
Rect fallback_rect(const Rect& m) {
  const auto side = [](int total, int minimum) {
    const std::int64_t ninety = std::int64_t{total} * 9 / 10;
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(ninety, minimum), total));
  };
  const int width = side(m.width, kMinWindowWidth);
  const int height = side(m.height, kMinWindowHeight);
  return Rect{m.x + (m.width - width) / 2, m.y + (m.height - height) / 2, width, height};
}

std::optional<Rect> other_monitor_fallback(const std::vector<MonitorInfo>& monitors) {
  std::optional<Rect> primary;
  for (const MonitorInfo& m : monitors) {
    if (m.primary) {
      primary = m.geometry;
      break;
    }
  }
  for (const MonitorInfo& m : monitors) {
    if (!primary || m.geometry != *primary) return fallback_rect(m.geometry);
  }
  return std::nullopt;
}

// ---- window operations ----

void restore_window_bounds(WindowStateStore& store, AppHandle& app, std::string_view label,
                           WindowRestoreOptions options) {
  // Declared before the first window call and kept to the end of the function, so that moves and
  // resizes handled meanwhile don't overwrite the entry being applied.
  const WindowRestoreGuard guard = begin_window_restore(store, label);
  const std::vector<MonitorInfo> monitors = app.monitors();
  const std::optional<SavedWindowBounds> saved = store.saved(label);
  if (saved && usable_bounds(*saved, monitors)) {
    // The normal bounds go on before any maximized or fullscreen state, which is set or deferred
    // on top of them.
    place_window(app, label, saved->x, saved->y, as_int(saved->width), as_int(saved->height));
    if (options.defer_window_state) {
      if (saved->maximized || saved->fullscreen) {
        store.defer_window_flags(label, DeferredWindowFlags{saved->maximized, saved->fullscreen});
      }
    } else if (saved->fullscreen) {
      app.set_fullscreen(label, true);
    } else if (saved->maximized) {
      app.set_maximized(label, true);
    }
    return;
  }
  if (options.place_on_other_monitor) {
    if (const std::optional<Rect> r = other_monitor_fallback(monitors)) {
      place_window(app, label, r->x, r->y, r->width, r->height);
      return;
    }
  }
  app.center_window(label);
}

void apply_deferred_window_state(AppHandle& app, std::string_view label) {
  // The local shared pointer keeps the store alive for the guard below, which holds just a plain
  // pointer to it.
  const std::shared_ptr<WindowStateStore> store = app.services().window_state;
  if (!store) return;
  const std::optional<DeferredWindowFlags> flags = store->take_deferred_window_flags(label);
  if (!flags) return;
  const WindowRestoreGuard guard = begin_window_restore(*store, label);
  if (flags->fullscreen) {
    app.set_fullscreen(label, true);
  } else if (flags->maximized) {
    app.set_maximized(label, true);
  }
}

void capture_window_bounds(const std::shared_ptr<WindowStateStore>& store, AppHandle& app, std::string_view label,
                           bool forced) {
  // The window is read before record() takes its lock, as the arguments are evaluated first.
  WindowStateStore::CaptureOutcome outcome = store->record(label, read_window(app, label), forced);
  switch (outcome.next) {
    case WindowStateStore::CaptureOutcome::Next::write_now:
      (void)store->write(*outcome.copy);
      break;
    case WindowStateStore::CaptureOutcome::Next::arm_delayed_save:
      // The coroutine gets its own shared pointer, so the store lives until the delayed write is
      // done.
      app.runtime().spawn(save_window_state_debounced(app.runtime(), store));
      break;
    case WindowStateStore::CaptureOutcome::Next::nothing:
      break;
  }
}

void flush_window_state(WindowStateStore& store) {
  // The copy is taken under one lock and written under the other, so disk time doesn't block
  // captures.
  if (std::optional<WindowStateStore::Copy> copy = store.take_dirty_copy()) (void)store.write(*copy);
}

void flush_window_state_job(std::shared_ptr<WindowStateStore> store) {
  flush_window_state(*store);
  store.reset();
}

asio::awaitable<void> save_window_state_debounced(Runtime& rt, std::shared_ptr<WindowStateStore> store) {
  asio::steady_timer timer(co_await asio::this_coro::executor, store->save_delay());
  co_await timer.async_wait(asio::use_awaitable);
  // The file write moves to the blocking pool to keep the coroutine's executor free. The job takes
  // over the store reference, hence the mutable lambda.
  auto job = [store = std::move(store)]() mutable { flush_window_state_job(std::move(store)); };
  (void)co_await rt.run_blocking(std::move(job));
}

bool handle_window_event(AppHandle& app, const WindowEvent& event, const MainWindowCloseGuard& close_guard) {
  if (event.label != "main" && event.label != "stripview") return false;
  const bool close = event.kind == WindowEvent::Kind::close_requested;
  if (!close && event.kind != WindowEvent::Kind::moved && event.kind != WindowEvent::Kind::resized) return false;
  // Capturing comes before the close decision, so the bounds are written even if the close is then
  // refused.
  if (auto store = app.services().window_state; store && app.has_window(event.label)) {
    capture_window_bounds(store, app, event.label, close);
  }
  if (!close || event.label != "main") return false;
  const auto shutdown = app.services().shutdown;
  if (shutdown && shutdown->exit_confirmed.load()) return false;
  return close_guard ? close_guard(app) : false;
}

void save_window_state_at_shutdown(AppHandle& app) {
  const std::shared_ptr<WindowStateStore> store = app.services().window_state;
  if (!store) return;
  const auto work = [&app, &store] {
    for (const char* label : {"main", "stripview"}) {
      if (app.has_window(label)) capture_window_bounds(store, app, label, true);
    }
    // Catches changes the forced captures passed over, such as an earlier move of a window that is
    // now hidden or gone.
    flush_window_state(*store);
  };
  // Posting and then waiting on the GUI thread itself would block the loop that has to run the
  // work.
  if (app.gui().is_current()) {
    work();
    return;
  }
  std::promise<void> done;
  // Capturing locals by reference works because this function waits for the promise before they go
  // out of scope.
  app.gui().post([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace vanto
