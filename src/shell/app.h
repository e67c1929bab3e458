// The program's entry: it builds the application context on a start-up
// thread with an 8 MiB stack, builds the webview host, runs the event loop
// (whose set-up builds the program's services) and returns the process's exit status (1 when the host cannot
// be built, 101 when the context cannot be created).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/one_shot.h"
#include "common/runtime.h"
#include "config/app_config.h"
#include "platform/webview_host.h"
#include "shell/app_handle.h"
#include "shell/command_args.h"
#include "shell/program_services.h"

namespace vanto {

struct PageEvents;

// The running application: the host's windows behind AppHandle, and what
// the handlers share. Lives for the whole run.
class App : public AppHandle {
 public:
  App();
  ~App() override;

  GuiThread& gui() override { return host->gui(); }
  Runtime& runtime() override { return *runtime_; }
  ProgramServices& services() override { return services_; }
  Dialogs& dialogs() override { return host->dialogs(); }
  const AppConfig& config() const override { return context->config; }

  bool has_window(std::string_view label) const override { return host->has_window(label); }
  bool create_window(const WindowOptions& o) override { return host->create_window(o); }
  void show_window(std::string_view label) override {
    host->set_opacity(label, 1);
    host->show(label);
  }
  void hide_window(std::string_view label) override { host->hide(label); }
  void focus_window(std::string_view label) override { host->focus(label); }
  void raise_window(std::string_view label) override { host->raise(label); }
  void unminimize_window(std::string_view label) override { host->unminimize(label); }
  void close_window(std::string_view label) override { host->close(label); }
  void set_window_title(std::string_view label, std::string_view title) override { host->set_title(label, title); }
  std::optional<Rect> window_bounds(std::string_view label) const override { return host->bounds(label); }
  bool is_visible(std::string_view label) const override { return host->is_visible(label); }
  void set_window_position(std::string_view label, int x, int y) override { host->set_position(label, x, y); }
  void set_window_size(std::string_view label, int w, int h) override { host->set_size(label, w, h); }
  void center_window(std::string_view label) override { host->center(label); }
  bool is_maximized(std::string_view label) const override { return host->is_maximized(label); }
  bool is_fullscreen(std::string_view label) const override { return host->is_fullscreen(label); }
  bool is_minimized(std::string_view label) const override { return host->is_minimized(label); }
  void set_maximized(std::string_view label, bool on) override { host->set_maximized(label, on); }
  void set_fullscreen(std::string_view label, bool on) override { host->set_fullscreen(label, on); }
  void navigate(std::string_view label, std::string_view url) override { host->navigate(label, url); }
  std::vector<MonitorInfo> monitors() const override { return host->monitors(); }
  void when_page_loaded(std::string_view label, std::function<void()> then) override;
  void when_page_drawn(std::string_view label, std::function<void()> then) override;
  void show_window_when_drawn(std::string_view label, std::function<void()> drawn) override;
  // The host's word that a window's page has loaded, or that the window went.
  void page_loaded(std::string_view label);
  void emit(std::string_view event, std::string_view payload) override { host->emit(event, payload); }
  void emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
    host->emit_to(label, event, payload);
  }
  bool set_tray(std::string_view tooltip, const std::vector<TrayItem>& items) override {
    return host->set_tray(tooltip, items);
  }
  void set_tray_item_label(std::string_view id, std::string_view label) override {
    host->set_tray_item_label(id, label);
  }
  void set_tray_tooltip(std::string_view tooltip) override { host->set_tray_tooltip(tooltip); }
  void exit(int status) override { host->exit(status); }
  void request_exit(std::optional<int> code) override { host->request_exit(code); }
  void restart() override { host->restart(); }

  std::unique_ptr<AppContext> context;
  std::unique_ptr<WebviewHost> host;
  std::unique_ptr<CommandEnv> env;
  std::filesystem::path data_dir;
  std::filesystem::path program_path;       // the program file as started; an update replaces it
  std::shared_ptr<PageEvents> page_events;  // the page's events from any thread, until the loop has ended

 private:
  friend int build_and_run_app(int argc, char** argv);
  std::unique_ptr<Runtime> runtime_;
  ProgramServices services_;  // built by set-up
  // Callers waiting for a window's page, by label. GUI thread only.
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> waiting_for_page_;
};

// The application data folder: the identifier's folder in the XDG data
// home; when that cannot be resolved, the system's temporary folder
// followed by "vanto-desktop", made private (0700) and refused when it is a
// link or another user's. The error says why nothing usable was found.
std::expected<std::filesystem::path, std::string> resolve_data_dir(const AppConfig& config);
// The fallback alone, for a given temporary folder.
std::expected<std::filesystem::path, std::string> private_temp_data_dir(const std::filesystem::path& temp);

// `argv` is what a restart starts the program with again.
int build_and_run_app(int argc, char** argv);

// The set-up step, run once on the GUI thread when the event loop starts.
// Ends the process with status 0 when another instance runs.
void setup_app(App& app);

// Writes the crash marker running.lock and reports whether one was left by
// a run that did not end cleanly.
bool write_crash_marker(const std::filesystem::path& data_dir);

}  // namespace vanto
