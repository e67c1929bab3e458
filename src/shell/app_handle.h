// What the shell's parts need of the running application: its windows and
// events, its runtime and services, its configuration. The program implements
// it over the webview host; tests use a fake (tests/support/fake_app.h).
//
// Window and event operations must be called on the GUI thread; use
// gui().post from other threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"
#include "config/app_config.h"
#include "platform/dialogs.h"
#include "platform/webview_host.h"
#include "shell/program_services.h"

namespace vanto {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual GuiThread& gui() = 0;
  virtual Runtime& runtime() = 0;
  virtual ProgramServices& services() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual const AppConfig& config() const = 0;

  // ---- windows (GUI thread) ----
  virtual bool has_window(std::string_view label) const = 0;
  virtual bool create_window(const WindowOptions& options) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void unminimize_window(std::string_view label) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual void set_window_title(std::string_view label, std::string_view title) = 0;
  virtual std::optional<Rect> window_bounds(std::string_view label) const = 0;
  virtual bool is_visible(std::string_view label) const = 0;
  virtual void set_window_position(std::string_view label, int x, int y) = 0;
  virtual void set_window_size(std::string_view label, int width, int height) = 0;
  virtual void center_window(std::string_view label) = 0;
  virtual bool is_maximized(std::string_view label) const = 0;
  virtual bool is_fullscreen(std::string_view label) const = 0;
  virtual bool is_minimized(std::string_view label) const = 0;
  virtual void set_maximized(std::string_view label, bool maximized) = 0;
  virtual void set_fullscreen(std::string_view label, bool fullscreen) = 0;
  virtual void navigate(std::string_view label, std::string_view url) = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // Calls `then` once the window's page has finished loading: at once when
  // it has (or there is no such window), else when it does or the window
  // goes. Without pages to wait for (the default) it calls at once.
  virtual void when_page_loaded(std::string_view label, std::function<void()> then) {
    (void)label;
    then();
  }
  // Calls `then` once the shown window's page has put a frame on screen,
  // or when the window goes. Without pages (the default) it calls at once.
  virtual void when_page_drawn(std::string_view label, std::function<void()> then) {
    (void)label;
    then();
  }
  // Puts the window above the others without the focus (the default: nothing).
  virtual void raise_window(std::string_view label) { (void)label; }
  // Shows the window at once, kept transparent (where the desktop can) until
  // its page has been drawn, then calls `drawn`. Without pages (the
  // default) it shows the window and calls `drawn` at once.
  virtual void show_window_when_drawn(std::string_view label, std::function<void()> drawn) {
    show_window(label);
    drawn();
  }

  // ---- events to pages (GUI thread) ----
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;

  // ---- tray (GUI thread) ----
  virtual bool set_tray(std::string_view tooltip, const std::vector<TrayItem>& items) = 0;
  virtual void set_tray_item_label(std::string_view id, std::string_view label) = 0;
  virtual void set_tray_tooltip(std::string_view tooltip) = 0;

  // Ends the event loop with the exit status at once.
  virtual void exit(int status) = 0;
  // The exit request: the run-event handler sees it, with its code, and
  // may hold it back; else the loop ends with the code (0 without one).
  // Any thread.
  virtual void request_exit(std::optional<int> code) = 0;
  // Ends the loop with the restart code and starts the program again once
  // it has ended (through an exit request carrying that code). Any thread.
  virtual void restart() = 0;
};

// Brings the application forward: the splash when it is shown, else the
// main window (unminimized). Callable from any thread.
void focus_app_window(AppHandle& app);

// Sends brq2-status with the link's status to the page. Callable from any thread.
struct Brq2Status;
void emit_brq2_status(AppHandle& app, const Brq2Status& status);

}  // namespace vanto
