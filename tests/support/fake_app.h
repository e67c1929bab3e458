// An AppHandle without a display: windows are records, events and calls
// are logged, and the GUI thread is a LoopThread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_handle.h"

namespace vanto::testing {

class FakeApp : public AppHandle {
 public:
  struct Window {
    WindowOptions options;
    Rect bounds;
    bool visible = false;
    bool maximized = false;
    bool fullscreen = false;
    bool minimized = false;
    std::string url;
  };

  FakeApp();
  ~FakeApp() override;

  GuiThread& gui() override { return gui_; }
  Runtime& runtime() override { return runtime_; }
  ProgramServices& services() override { return services_; }
  Dialogs& dialogs() override { return dialogs_; }
  const AppConfig& config() const override { return config_; }

  bool has_window(std::string_view label) const override;
  bool create_window(const WindowOptions& options) override;
  void show_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  void set_window_title(std::string_view label, std::string_view title) override;
  std::optional<Rect> window_bounds(std::string_view label) const override;
  bool is_visible(std::string_view label) const override;
  void set_window_position(std::string_view label, int x, int y) override;
  void set_window_size(std::string_view label, int width, int height) override;
  void center_window(std::string_view label) override;
  bool is_maximized(std::string_view label) const override;
  bool is_fullscreen(std::string_view label) const override;
  bool is_minimized(std::string_view label) const override;
  void set_maximized(std::string_view label, bool maximized) override;
  void set_fullscreen(std::string_view label, bool fullscreen) override;
  void navigate(std::string_view label, std::string_view url) override;
  std::vector<MonitorInfo> monitors() const override;
  void emit(std::string_view event, std::string_view payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  bool set_tray(std::string_view tooltip, const std::vector<TrayItem>& items) override;
  void set_tray_item_label(std::string_view id, std::string_view label) override;
  void set_tray_tooltip(std::string_view tooltip) override;
  void exit(int status) override;
  void request_exit(std::optional<int> code) override;  // logs "request_exit 0" or "request_exit -"
  void restart() override;                              // logs "restart"; the test sees it instead of a new process

  // ---- for tests (any thread) ----
  std::vector<std::string> calls() const;  // "show main", "emit_to splash app-version \"1.0\"", ...
  std::optional<Window> window(std::string_view label) const;
  void set_monitors(std::vector<MonitorInfo> monitors);
  std::optional<int> exit_status() const;
  // Waits until everything posted to the GUI thread so far has run.
  void drain();

  AppConfig config_;
  ScriptedDialogs dialogs_;

 private:
  void log(std::string call);
  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;  // guarded by mutex_
  std::vector<std::string> calls_;                      // guarded by mutex_
  std::vector<MonitorInfo> monitors_;                   // guarded by mutex_
  std::optional<int> exit_status_;                      // guarded by mutex_
  Runtime runtime_{2, 2};
  LoopThread gui_;
  ProgramServices services_;
};

}  // namespace vanto::testing
