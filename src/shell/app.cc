#include "shell/app.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/app_version.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/json/writer.h"
#include "common/utc_time.h"
#include "config/asset_store.h"
#include "config/permissions.h"
#include "links/brq2_manager.h"
#include "links/cyrano_host.h"
#include "links/cyrano_listener.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "local_server/ui_fallback.h"
#include "shell/command_binding.h"
#include "shell/dispatcher.h"
#include "shell/menu_events.h"
#include "shell/panic.h"
#include "shell/periodic_jobs.h"
#include "shell/program_services.h"
#include "shell/shell_states.h"
#include "shell/shutdown.h"
#include "shell/single_instance.h"
#include "shell/startup_task.h"
#include "shell/tray_status.h"
#include "shell/update_checks.h"
#include "shell/update_install.h"
#include "shell/updater.h"
#include "shell/wake_lock.h"
#include "shell/window_state.h"
#include "vault/vault_setup.h"

namespace vanto {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

WindowOptions window_options(const WindowSpec& w) {
  WindowOptions o;
  o.label = w.label;
  o.url = w.url;
  o.title = w.title;
  o.width = w.width;
  o.height = w.height;
  o.min_width = w.minWidth;
  o.min_height = w.minHeight;
  o.visible = w.visible;
  o.resizable = w.resizable;
  o.maximizable = w.maximizable;
  o.minimizable = w.minimizable;
  o.closable = w.closable;
  o.decorations = w.decorations;
  o.center = w.center;
  o.always_on_top = w.alwaysOnTop;
  o.focus = w.focus;
  o.focusable = w.focusable;
  return o;
}

// Builds the application context on a thread with an 8 MiB stack and waits
// for it. Nothing when the thread cannot start or the build threw.
struct ContextBuild {
  std::unique_ptr<AppContext> context;
  bool started = false;
  std::string failure;
};

void* build_context_thread(void* arg) {
  auto* b = static_cast<ContextBuild*>(arg);
  try {
    b->context = std::make_unique<AppContext>(build_app_context(AssetStore(packed_assets())));
  } catch (const std::exception& e) {
    b->failure = e.what();
  } catch (...) {
    b->failure = "non-string panic payload";
  }
  return nullptr;
}

ContextBuild build_context_on_startup_thread() {
  ContextBuild b;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context_thread, &b) == 0) {
    b.started = true;
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
  return b;
}

// Ends the loop once a shutdown running on another thread (a dialog's
// answer) is done; it still needs the loop for the window state.
void exit_when_shut_down(App& app, int status) {
  struct Pending {
    App* app;
    int status;
  };
  g_timeout_add(
      20,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        auto guard = p->app->services().shutdown;
        if (guard && !guard->shutdown_finished) return G_SOURCE_CONTINUE;
        p->app->exit(p->status);
        delete p;
        return G_SOURCE_REMOVE;
      },
      new Pending{&app, status});
}

bool on_exit_requested(App& app, std::optional<int> code) {
  // No guard yet: set-up has not built the services, so there is nothing
  // to warn about or wait for.
  auto guard = app.services().shutdown;
  if ((!guard || !guard->shutdown_started) && handle_run_event(app, code)) return true;
  if (guard && !guard->shutdown_finished) {
    exit_when_shut_down(app, code.value_or(0));
    return true;
  }
  return false;
}

WebviewHost::Handlers host_handlers(App& app) {
  WebviewHost::Handlers h;
  h.serve = [&app](std::string_view path) {
    AssetResponse r = serve_app_asset(app.context->assets, path, app.context->config.security_policy);
    return SchemeResponse{r.status, std::move(r.body), std::move(r.mime_type), std::move(r.headers)};
  };
  h.is_command = [](std::string_view key) { return command_table().contains(key); };
  h.check_grant = [](std::string_view key, std::string_view window, bool local) {
    return check_command_grant(key, window, local);
  };
  h.check_open_url = [](std::string_view url) { return check_open_url(url); };
  h.invoke = [&app](HostCall call) {
    auto resolve = call.resolve;
    CommandCall command{call.command, std::nullopt, call.window, resolve};
    command.parsed = std::move(call.message);
    command.args_token = call.args;
    if (!dispatch_invoke(*app.env, std::move(command))) resolve(std::unexpected(command_not_found(call.command)));
  };
  h.on_window_event = [&app](const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::loaded || e.kind == WindowEvent::Kind::destroyed) app.page_loaded(e.label);
    if (e.kind == WindowEvent::Kind::destroyed && e.label == "main") {
      app.request_exit(std::nullopt);
      return false;
    }
    return handle_window_event(app, e, guard_main_window_close);
  };
  h.on_menu_event = [&app](std::string_view id) { handle_menu_event(app, id); };
  h.on_exit_requested = [&app](std::optional<int> code) { return on_exit_requested(app, code); };
  h.app_version = [] { return app_version(); };
  h.service_origin = [&app] { return app.context->config.service_origin; };
  return h;
}

}  // namespace

// The Cyrano receive thread is detached and a LAN server's tasks may still
// run while the program ends: their events reach the application only
// while the application is there.
struct PageEvents {
  std::mutex mutex;
  App* app = nullptr;  // guarded by mutex; null once the event loop has ended

  void emit(std::string_view event, std::string payload) {
    std::lock_guard lock(mutex);
    if (!app) return;
    App* to = app;
    to->gui().post([to, event = std::string(event), payload = std::move(payload)] { to->emit(event, payload); });
  }
  void close() {
    std::lock_guard lock(mutex);
    app = nullptr;
  }
};

namespace {

// The tray menu: the status line first, then the actions.
std::vector<TrayItem> tray_items() {
  return {{kTrayStatusItem, "vanto " + app_version(), false},
          {"", "", true},
          {"tray-show", "Show vanto", true},
          {"menu-open-stripview", "Open Live Piste Display", true},
          {"menu-backup-now", "Backup Now", true},
          {"menu-settings", "Settings\u2026", true},
          {"", "", true},
          {"tray-quit", "Quit vanto", true}};
}

// The system asks the process to end (a logout, a kill): an exit request
// with its code, which the quit warnings do not hold back.
gboolean on_terminate_signal(gpointer data) {
  static_cast<App*>(data)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

// Starts the program again in place of this process, from the path it was
// started from (an update has replaced the file there by now).
void exec_restart(const std::filesystem::path& program, int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::fprintf(stderr, "vanto: could not restart %s: %s\n", program.c_str(), std::strerror(errno));
}

}  // namespace

std::expected<std::filesystem::path, std::string> private_temp_data_dir(const std::filesystem::path& temp) {
  // A fixed name in a world-writable folder: anyone could have made it first.
  const std::filesystem::path dir = temp / "vanto-desktop";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(fileio::last_error_text());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(fileio::last_error_text());
  if (S_ISLNK(st.st_mode)) return std::unexpected(dir.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected(dir.string() + " belongs to another user");
  ::chmod(dir.c_str(), 0700);
  return dir;
}

std::expected<std::filesystem::path, std::string> resolve_data_dir(const AppConfig& config) {
  const std::filesystem::path home = g_get_user_data_dir();
  if (home.is_absolute()) return home / config.identifier;
  const char* tmp = std::getenv("TMPDIR");
  return private_temp_data_dir(tmp && *tmp ? tmp : "/tmp");
}

bool write_crash_marker(const std::filesystem::path& data_dir) {
  (void)fileio::create_directories(data_dir);
  const std::filesystem::path path = data_dir / "running.lock";
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  const std::string record = json::to_compact(json::Object{
      {"pid", static_cast<long long>(::getpid())}, {"startedAt", utc_now_iso()}, {"version", app_version()}});
  // A link or a FIFO in its place is neither followed nor waited on.
  if (auto file = fileio::open_own_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666)) {
    (void)fileio::write_all(file->fd(), record);
  }
  return existed;
}

App::App() = default;
App::~App() = default;

void App::when_page_loaded(std::string_view label, std::function<void()> then) {
  if (!host->has_window(label) || host->is_loaded(label)) {
    then();
    return;
  }
  auto it = waiting_for_page_.find(label);
  if (it == waiting_for_page_.end())
    it = waiting_for_page_.emplace(std::string(label), std::vector<std::function<void()>>{}).first;
  it->second.push_back(std::move(then));
}

void App::when_page_drawn(std::string_view label, std::function<void()> then) {
  // Asked during a load, the page that answers would be the one going away.
  when_page_loaded(label, [this, label = std::string(label), then = std::move(then)]() mutable {
    host->when_drawn(label, std::move(then));
  });
}

void App::show_window_when_drawn(std::string_view label, std::function<void()> drawn) {
  // WebKit draws a page only once its window is on screen: until then the
  // window would be an empty frame.
  host->set_opacity(label, 0);
  host->show(label);
  when_page_drawn(label, [this, label = std::string(label), drawn = std::move(drawn)] {
    host->set_opacity(label, 1);
    drawn();
  });
}

void App::page_loaded(std::string_view label) {
  auto it = waiting_for_page_.find(label);
  if (it == waiting_for_page_.end()) return;
  std::vector<std::function<void()>> waiting = std::move(it->second);
  waiting_for_page_.erase(it);
  for (auto& then : waiting) then();
}

void setup_app(App& app) {
  // 1. The version.
  set_app_version(app.context->config.version);

  // 2. The data folder.
  std::optional<std::string> lock_problem;
  auto data_dir = resolve_data_dir(app.context->config);
  if (!data_dir) {
    // Only a folder we refused gets here; running on would write elsewhere.
    std::fprintf(stderr, "vanto: no usable data folder: %s\n", data_dir.error().c_str());
    std::fflush(stderr);
    ::_exit(1);
  }
  app.data_dir = *data_dir;
  auto made = fileio::create_directories(app.data_dir);
  if (!made) lock_problem = made.error();

  // 3. One instance per user: a second start wakes the first and ends.
  auto single = std::make_shared<SingleInstanceGuard>();
  if (made) {
    auto acquired = acquire_single_instance(app.data_dir, [&app] { focus_app_window(app); });
    if (!acquired) {
      lock_problem = acquired.error();
    } else if (std::holds_alternative<AnotherInstanceRuns>(*acquired)) {
      std::fflush(nullptr);
      ::_exit(0);
    } else {
      single = std::make_shared<SingleInstanceGuard>(std::move(std::get<InstanceGuard>(*acquired)));
    }
  }

  // One writer per vault, even when the instance lock could not be used:
  // two would undo each other's acknowledged entries.
  std::shared_ptr<VaultFolderLock> vault_folder_lock;
  if (made) {
    auto vault_lock = lock_vault_folder(app.data_dir);
    if (!vault_lock) {
      std::fprintf(stderr, "vanto: %s\n", vault_lock.error().c_str());
      std::fflush(nullptr);
      ::_exit(vault_lock.error() == kVaultInUse ? 0 : 1);
    }
    vault_folder_lock = std::make_shared<VaultFolderLock>(std::move(*vault_lock));
  }

  // 4. The splash, with the version, shown once its page has loaded.
  app.when_page_loaded("splash", [&app] {
    if (app.has_window("splash")) app.show_window_when_drawn("splash", [] {});
  });
  app.emit_to("splash", "app-version", json::string_text(app_version()));

  // 5. The host's windows carry no menu bar, so there is none to remove.

  // 6. The main window where the user left it; a maximized or full-screen
  // state waits for the reveal.
  auto window_state = load_window_state(app.data_dir);
  if (app.has_window("main")) restore_window_bounds(*window_state, app, "main", {.defer_window_state = true});

  // 7, 8. The diagnostic log and the panic hook.
  (void)fileio::create_directories(app.data_dir / "logs");
  set_diag_log_folder(app.data_dir / "logs");
  install_panic_hook();

  // 9. A single-instance problem found before the log was ready.
  if (lock_problem)
    log_diag_event(DiagLevel::warn, "single_instance_lock_unavailable", json::Object{{"error", *lock_problem}});

  // 10. The crash marker.
  const bool crashed = write_crash_marker(app.data_dir);
  if (crashed) {
    log_diag_event(DiagLevel::warn, "crash_recovery_detected",
                   json::Object{{"pid", static_cast<long long>(::getpid())}});
  } else {
    log_diag_event(DiagLevel::info, "app_started", json::Object{{"version", app_version()}});
  }

  // 11-14. The vault and every other service. The update commands reach
  // the application and the updater through them.
  ProgramSurroundings around;
  around.emit = [events = app.page_events](std::string_view event, std::string payload) {
    events->emit(event, std::move(payload));
  };
  around.lan_assets = [&app](std::string_view path) { return serve_ui_asset(app.context->assets, path); };
  around.app = std::shared_ptr<AppHandle>(&app, [](AppHandle*) {});
  if (auto updater = configured_updater(app.context->config.updater, app_version())) around.updater = *updater;
  if (!app.program_path.empty()) {
    around.installer = configured_installer(app.context->config.updater, app.program_path, app_version());
  }
  ProgramServices& services = app.services();
  services = build_program_services(app.data_dir, crashed, std::move(around));
  services.single_instance = std::move(single);
  services.vault_lock = std::move(vault_folder_lock);
  services.window_state = std::move(window_state);
  auto vault = services.vault;

  // 15. The tray.
  auto tray = services.tray;
  if (app.set_tray("vanto", tray_items())) {
    {
      std::lock_guard lock(tray->item_mutex);
      tray->has_status_item = true;
    }
    {
      std::lock_guard lock(tray->icon_mutex);
      tray->has_icon = true;
    }
    refresh_tray_status(*tray, app);
  }

  // 16. The Cyrano socket; a failed bind shows in the link's status.
  (void)start_cyrano_listener(services.cyrano_host, services.cyrano, services.cyrano->port.load());

  // 17. The background tasks.
  Runtime& rt = app.runtime();
  auto snapshots = run_auto_snapshot_loop(rt, vault);
  rt.spawn(std::move(snapshots));
  auto network = run_network_watch_loop(app, tray);
  rt.spawn(std::move(network));
  auto status = run_status_refresh_loop(app, tray);
  rt.spawn(std::move(status));
  auto update_loop = run_update_check_loop(app);
  rt.spawn(std::move(update_loop));
  StartupHooks hooks;
  hooks.apply_deferred_window_state = apply_deferred_window_state;
  set_install_hooks(hooks, app, services.installation);
  auto startup = run_startup_task(app, std::move(services.update_skipped), std::move(hooks));
  rt.spawn(std::move(startup));
}

int build_and_run_app(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  App app;
  app.program_path = program;
  app.page_events = std::make_shared<PageEvents>();
  app.page_events->app = &app;

  ContextBuild built = build_context_on_startup_thread();
  if (!built.started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 101;
  }
  if (!built.context) {
    std::fprintf(stderr, "the application context panicked during creation: %s\n", built.failure.c_str());
    return 101;
  }
  app.context = std::move(built.context);

  if (!gtk_init_check(nullptr, nullptr)) {
    // The diagnostic log's folder is set only by the set-up step, so this
    // record is dropped; the exit status says it.
    log_diag_event(DiagLevel::error, "app_build_failed", json::Object{{"error", "cannot open a display"}});
    return 1;
  }
  app.runtime_ = std::make_unique<Runtime>(default_worker_threads(), kBlockingThreads);
  // The pages' own storage lives in the data folder too (set-up ends the
  // program when there is none).
  const auto data_dir = resolve_data_dir(app.context->config);
  app.host = std::make_unique<WebviewHost>(
      host_handlers(app), data_dir ? website_data_folders_under(*data_dir / "webview") : WebsiteDataFolders{});
  app.env =
      std::make_unique<CommandEnv>(CommandEnv{*app.runtime_, app.host->gui(), app.host->dialogs(), app.services_});
  {
    const WindowIcon& icon = app.context->default_window_icon;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  for (const WindowSpec& w : app.context->config.windows) {
    if (w.create) app.host->create_window(window_options(w));
  }
  g_unix_signal_add(SIGTERM, on_terminate_signal, &app);
  g_unix_signal_add(SIGINT, on_terminate_signal, &app);

  app.host->gui().post([&app] { setup_app(app); });
  const int status = app.host->run();
  app.page_events->close();
  join_guard_answers(app);
  app.runtime_->stop();
  if (app.host->restart_requested() && !program.empty()) exec_restart(program, argc, argv);
  return status;
}

}  // namespace vanto
