// Our layer over GTK 3 and WebKitGTK 4.1: the desktop webview application
// host. It owns the program's windows (by label, each a GtkWindow with a
// WebKitWebView), serves the embedded web application under the "vanto"
// URL scheme, carries page commands to native handlers and events from
// native code to pages, and offers the native dialogs, the tray icon and
// the system's URL handler.
//
// Threads: every method must be called on the GUI thread (the thread that
// runs run()), except gui().post, which takes work from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/document.h"
#include "platform/dialogs.h"
#include "platform/gtk_gui_thread.h"
#include "platform/tray.h"

namespace vanto {

// A window to create.
struct WindowOptions {
  std::string label;
  std::string url;  // a page of the asset scheme ("index.html") or an absolute URL
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool center = false;
  bool always_on_top = false;
  bool focus = true;
  bool focusable = true;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorInfo {
  std::string name;
  Rect geometry;  // logical pixels, in the desktop's coordinates
  int scale = 1;
  bool primary = false;  // the display's primary monitor
};

struct WindowEvent {
  // loaded: the window's page has finished loading (also after a failed load).
  enum class Kind { moved, resized, close_requested, destroyed, focused, state_changed, loaded };
  Kind kind;
  std::string label;
};

// The answer to one request of the asset scheme.
struct SchemeResponse {
  int status = 200;
  std::string body;
  std::string mime_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
};

// A page's call of a command.
struct HostCall {
  std::string command;                                                   // the key as the page sent it
  std::string window;                                                    // the calling window's label
  std::function<void(std::expected<std::string, std::string>)> resolve;  // JSON value or error text; any thread
  // The page's message, parsed once: the arguments are the value at token
  // `args` of `message` (none: the call has no arguments).
  std::shared_ptr<const json::Document> message;
  std::optional<std::uint32_t> args;

  std::string args_json() const;  // the arguments as JSON text, "{}" when there are none
};

// Where the host keeps what pages store (local storage, IndexedDB, the HTTP
// cache and the rest of WebKit's website data). Every window of one host
// shares it.
struct WebsiteDataFolders {
  std::filesystem::path data;   // kept for good: local storage, IndexedDB, cookies
  std::filesystem::path cache;  // may be thrown away: the HTTP and page caches
  // Both empty: the data lives in memory only and ends with the host.
  bool ephemeral() const { return data.empty() && cache.empty(); }
};

// The folders under `base`: "data" and "cache".
WebsiteDataFolders website_data_folders_under(const std::filesystem::path& base);

// The exit code of a loop that ends for a restart.
inline constexpr int kRestartExitCode = 85;

class WebviewHost {
 public:
  struct Handlers {
    // Serves a request of the asset scheme: the URL's path, undecoded.
    std::function<SchemeResponse(std::string_view path)> serve;
    // Whether the key names a command of the program (not a host service).
    std::function<bool(std::string_view key)> is_command;
    // The permission check: nothing when the window may call the key from
    // that page, else the error text.
    std::function<std::expected<void, std::string>(std::string_view key, std::string_view window, bool local_page)>
        check_grant;
    // URLs the opener service may open: nothing when allowed, else the error text.
    std::function<std::expected<void, std::string>(std::string_view url)> check_open_url;
    // Runs one of the program's commands (already allowed).
    std::function<void(HostCall call)> invoke;
    // A window event; for close_requested, returning true keeps the window open.
    std::function<bool(const WindowEvent& event)> on_window_event;
    // A tray menu item was chosen.
    std::function<void(std::string_view id)> on_menu_event;
    // The event loop was asked to end, with the exit code when the request
    // carried one; returning true keeps it running. On the GUI thread.
    std::function<bool(std::optional<int> code)> on_exit_requested;
    // The application version text (for "plugin:app|version").
    std::function<std::string()> app_version;
    // The maker's web service origin, given to every page as
    // __VANTO__.serviceOrigin; empty when not set.
    std::function<std::string()> service_origin;
    // The folder downloads of the pages land in; the user's download folder
    // when not set.
    std::function<std::filesystem::path()> download_folder;
  };

  // gtk_init must have succeeded. The page API script is injected into
  // every page of every window. WebKit creates the data folders when it
  // first writes; two hosts must not use the same folders at the same time.
  explicit WebviewHost(Handlers handlers, WebsiteDataFolders website_data = {});
  ~WebviewHost();
  WebviewHost(const WebviewHost&) = delete;
  WebviewHost& operator=(const WebviewHost&) = delete;

  GuiThread& gui() noexcept { return gui_; }
  Dialogs& dialogs() noexcept;

  // ---- windows ----
  bool create_window(const WindowOptions& options);
  bool has_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  void show(std::string_view label);
  void hide(std::string_view label);
  void focus(std::string_view label);
  // Puts the window above the others without giving it the focus.
  void raise(std::string_view label);
  void unminimize(std::string_view label);
  void close(std::string_view label);  // destroys the window
  void set_title(std::string_view label, std::string_view title);
  void set_position(std::string_view label, int x, int y);
  void set_size(std::string_view label, int width, int height);
  void center(std::string_view label);
  void set_maximized(std::string_view label, bool maximized);
  void set_fullscreen(std::string_view label, bool fullscreen);
  // 0 (transparent) to 1; only where a compositing manager runs.
  void set_opacity(std::string_view label, double opacity);
  std::optional<Rect> bounds(std::string_view label) const;  // outer position and inner size
  bool is_visible(std::string_view label) const;
  bool is_maximized(std::string_view label) const;
  bool is_fullscreen(std::string_view label) const;
  bool is_minimized(std::string_view label) const;
  // Loads another URL into the window.
  void navigate(std::string_view label, std::string_view url);
  // Runs a script in the window's page (for tests and the shell's own use).
  void evaluate(std::string_view label, std::string_view script);
  // The window's current page URL.
  std::string url(std::string_view label) const;
  // Whether the window's current page has finished loading (a `loaded`
  // event has been sent for it).
  bool is_loaded(std::string_view label) const;
  // Calls `then` once the window's page has put a frame on screen (which
  // needs the window shown), or when the window goes or the page cannot
  // tell. On the GUI thread.
  void when_drawn(std::string_view label, std::function<void()> then);
  std::vector<MonitorInfo> monitors() const;

  // ---- events to pages ----
  // Sends the event to every window whose page listens to it.
  void emit(std::string_view event, std::string_view payload_json);
  void emit_to(std::string_view label, std::string_view event, std::string_view payload_json);

  // ---- tray ----
  // Shows the tray icon with a menu; false when no tray is available.
  bool set_tray(std::string_view tooltip, const std::vector<TrayItem>& items);
  void set_tray_item_label(std::string_view id, std::string_view label);
  void set_tray_tooltip(std::string_view tooltip);

  // ---- system ----
  // Opens a URL with the system's handler; false when it could not.
  bool open_url(std::string_view url);
  // Shows a message dialog and calls `done` with true for the first button.
  void message_dialog(std::string_view title, std::string_view message, bool warning, std::string_view ok_label,
                      std::string_view cancel_label, std::function<void(bool)> done);

  // ---- event loop ----
  // Runs the GTK main loop until exit(); returns the exit status.
  int run();
  // Ends the loop with the status at once.
  void exit(int status);
  // Asks the loop to end: on_exit_requested may hold the request back,
  // else the loop ends with the code (0 without one). Any thread.
  void request_exit(std::optional<int> code);
  // Asks the loop to end with kRestartExitCode; once run() has returned,
  // restart_requested() tells the caller to start the program again.
  void restart();
  bool restart_requested() const;

  struct Impl;  // the GTK side; public only so that its window records can name it

 private:
  std::unique_ptr<Impl> impl_;
  GtkGuiThread gui_;
};

}  // namespace vanto
