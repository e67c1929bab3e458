/*
 * Keeps windows as records in memory and writes the calls that act on them as lines of text, so
 * that a test can read back both the resulting state and the order of the calls. A state change is
 * made under the mutex, which is released before log() takes it again to add the line. Queries
 * read under the same mutex and add no line. Events and tray calls go to the log only.
 */
#include "support/fake_app.h"

#include "shell/menu_events.h"

namespace vanto::testing {

FakeApp::FakeApp() : config_(build_app_config()) {
  // One monitor of 1920 by 1080 at 0,0 is the default; set_monitors replaces the whole list.
  monitors_ = {MonitorInfo{"fake", Rect{0, 0, 1920, 1080}, 1, true}};
  // As the program's wiring gives every window system its answer threads.
  services_.guard_answers = std::make_shared<GuardAnswerThreads>();
}

// Stopping the runtime comes before any member is destroyed. Members go in reverse order of
// declaration, so services_ and gui_ would otherwise be gone while runtime_ still existed.
FakeApp::~FakeApp() { runtime_.stop(); }

// Takes the mutex itself, which is not recursive, so a caller must have released it first; hence
// the inner blocks in the methods below.
void FakeApp::log(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

bool FakeApp::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

// A label already in use returns false, leaves the existing window untouched and logs nothing, so
// a "create" line stands for a window really added.
bool FakeApp::create_window(const WindowOptions& o) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.find(o.label) != windows_.end()) return false;
    Window w;
    w.options = o;
    // The origin stays at 0,0 until set_window_position moves it; center_window does not change
    // it.
    w.bounds = Rect{0, 0, o.width, o.height};
    w.visible = o.visible;
    w.url = o.url;
    windows_.emplace(o.label, w);
  }
  log("create " + o.label + " " + o.url);
  return true;
}

// Defines one method: `body` runs under the mutex with `w` bound to the record. An unknown label
// skips the body but is still logged. The line starts with the method's own name, so
// show_window("main") gives "show_window main" and renaming a method changes what tests compare.
#define VANTO_FAKE_WINDOW_OP(name, body)                \
  void FakeApp::name(std::string_view label) {          \
    {                                                   \
      std::lock_guard lock(mutex_);                     \
      auto it = windows_.find(label);                   \
      if (it != windows_.end()) {                       \
        [[maybe_unused]] Window& w = it->second;        \
        body;                                           \
      }                                                 \
    }                                                   \
    log(std::string(#name) + " " + std::string(label)); \
  }

// Each operation touches one flag at most: showing a window does not unminimize it, and focusing
// or centering shows up in calls() alone.
VANTO_FAKE_WINDOW_OP(show_window, w.visible = true)
VANTO_FAKE_WINDOW_OP(hide_window, w.visible = false)
VANTO_FAKE_WINDOW_OP(focus_window, (void)0)
VANTO_FAKE_WINDOW_OP(unminimize_window, w.minimized = false)
VANTO_FAKE_WINDOW_OP(center_window, (void)0)
#undef VANTO_FAKE_WINDOW_OP

void FakeApp::close_window(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    // The record goes at once, so the same label can be created again.
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  }
  log("close_window " + std::string(label));
}

// The title reaches the log only; the record, with the options it was created from, does not
// follow it.
void FakeApp::set_window_title(std::string_view label, std::string_view title) {
  log("set_window_title " + std::string(label) + " " + std::string(title));
}

std::optional<Rect> FakeApp::window_bounds(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.bounds;
}

void FakeApp::set_window_position(std::string_view label, int x, int y) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      it->second.bounds.x = x;
      it->second.bounds.y = y;
    }
  }
  log("set_window_position " + std::string(label) + " " + std::to_string(x) + " " + std::to_string(y));
}

void FakeApp::set_window_size(std::string_view label, int width, int height) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      it->second.bounds.width = width;
      it->second.bounds.height = height;
    }
  }
  log("set_window_size " + std::string(label) + " " + std::to_string(width) + " " + std::to_string(height));
}

bool FakeApp::is_visible(std::string_view label) const {
  // window() locks and hands back a copy, so no lock may be held here. An unknown label reads as
  // false, as in the three queries below.
  auto w = window(label);
  return w && w->visible;
}

bool FakeApp::is_maximized(std::string_view label) const {
  auto w = window(label);
  return w && w->maximized;
}

bool FakeApp::is_fullscreen(std::string_view label) const {
  auto w = window(label);
  return w && w->fullscreen;
}

bool FakeApp::is_minimized(std::string_view label) const {
  auto w = window(label);
  return w && w->minimized;
}

void FakeApp::set_maximized(std::string_view label, bool maximized) {
  {
    std::lock_guard lock(mutex_);
    // Only the flag changes; the bounds stay as they were, so window_bounds gives the same
    // rectangle before and after.
    if (auto it = windows_.find(label); it != windows_.end()) it->second.maximized = maximized;
  }
  log("set_maximized " + std::string(label) + (maximized ? " true" : " false"));
}

void FakeApp::set_fullscreen(std::string_view label, bool fullscreen) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.fullscreen = fullscreen;
  }
  log("set_fullscreen " + std::string(label) + (fullscreen ? " true" : " false"));
}

void FakeApp::navigate(std::string_view label, std::string_view url) {
  {
    std::lock_guard lock(mutex_);
    // options.url keeps the address from creation; url follows the navigation.
    if (auto it = windows_.find(label); it != windows_.end()) it->second.url = url;
  }
  log("navigate " + std::string(label) + " " + std::string(url));
}

std::vector<MonitorInfo> FakeApp::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void FakeApp::emit(std::string_view event, std::string_view payload_json) {
  // The payload is logged character for character, so a test must expect the exact JSON text,
  // spacing included.
  log("emit " + std::string(event) + " " + std::string(payload_json));
}

void FakeApp::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  log("emit_to " + std::string(label) + " " + std::string(event) + " " + std::string(payload_json));
}

bool FakeApp::set_tray(std::string_view tooltip, const std::vector<TrayItem>& items) {
  std::string call = "set_tray " + std::string(tooltip);
  // A disabled item has a dash after its id: id "quit" with label "Quit" adds " [quit:Quit]" when
  // enabled and " [quit-:Quit]" when not.
  for (const TrayItem& i : items) call += " [" + i.id + (i.enabled ? "" : "-") + ":" + i.label + "]";
  log(std::move(call));
  return true;
}

void FakeApp::set_tray_item_label(std::string_view id, std::string_view label) {
  log("set_tray_item_label " + std::string(id) + " " + std::string(label));
}

void FakeApp::set_tray_tooltip(std::string_view tooltip) { log("set_tray_tooltip " + std::string(tooltip)); }

// The test process goes on running; the status is kept for exit_status(), and a later call
// overwrites it.
void FakeApp::exit(int status) {
  {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
  }
  log("exit " + std::to_string(status));
}

void FakeApp::request_exit(std::optional<int> code) { log("request_exit " + (code ? std::to_string(*code) : "-")); }

void FakeApp::restart() { log("restart"); }

std::vector<std::string> FakeApp::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<FakeApp::Window> FakeApp::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // A copy, so changes made afterwards do not show in it; ask again to see them.
  return it->second;
}

void FakeApp::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::optional<int> FakeApp::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

void FakeApp::drain() {
  // The empty task queues behind what was posted earlier, so its end marks that work as run. Tasks
  // posted in turn by that work may land behind it and are not waited for.
  gui_.run_and_wait([] {});
}

}  // namespace vanto::testing
