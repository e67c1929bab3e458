#include "shell/app.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <exception>

#include "common/app_version.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/json/writer.h"
#include "config/asset_store.h"
#include "config/permissions.h"
#include "links/brq2_manager.h"
#include "links/cyrano_manager.h"
#include "local_server/local_server_manager.h"
#include "shell/command_binding.h"
#include "shell/dispatcher.h"
#include "shell/panic.h"
#include "shell/shell_states.h"
#include "shell/wake_lock.h"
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
    const bool found = dispatch_invoke(*app.env, CommandCall{call.command, call.args_json, call.window, resolve});
    if (!found) resolve(std::unexpected(command_not_found(call.command)));
  };
  h.on_window_event = [&app](const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::destroyed && e.label == "main") app.host->exit(0);
    return false;
  };
  h.app_version = [] { return app_version(); };
  return h;
}

void register_states(App& app) {
  // In this order, before set-up runs.
  auto [sender, receiver] = OneShot::make();
  auto gate = std::make_shared<UpdateGate>();
  gate->sender = std::move(sender);
  app.update_gate = std::move(receiver);
  app.states.manage(gate);
  app.states.manage(std::make_shared<PendingUpdateState>());
  app.states.manage(std::make_shared<ShutdownGuard>());
  app.states.manage(std::make_shared<StripViewCache>());
  app.states.manage(app.cyrano);
  app.states.manage(app.wake_locks);
  app.states.manage(std::make_shared<LocalServerManager>());
  app.states.manage(std::make_shared<Brq2Manager>());
}

gboolean on_terminate_signal(gpointer data) {
  static_cast<App*>(data)->host->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::filesystem::path app_data_dir(const AppConfig& config) {
  return std::filesystem::path(g_get_user_data_dir()) / config.identifier;
}

void setup_app(App& app) {
  set_app_version(app.context->config.version);
  app.data_dir = app_data_dir(app.context->config);
  (void)fileio::create_directories(app.data_dir);

  WebviewHost& host = *app.host;
  host.show("splash");
  std::string version;
  json::append_string(version, app_version());
  host.emit_to("splash", "app-version", version);

  set_diag_log_folder(app.data_dir / "logs");
  install_panic_hook();
  app.states.manage(build_vault_manager(app.data_dir, false));

  // The start-up task comes with the shell's set-up; until then the main
  // window follows the splash after a moment.
  g_timeout_add(
      1200,
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<App*>(data);
        a->host->show("main");
        a->host->focus("main");
        a->host->close("splash");
        return G_SOURCE_REMOVE;
      },
      &app);
}

int build_and_run_app() {
  App app;
  app.cyrano = std::make_shared<CyranoManager>(kCyranoDefaultPort);
  app.wake_locks = std::make_shared<WakeLockManager>();
  register_states(app);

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
  app.runtime = std::make_unique<Runtime>(default_worker_threads(), kBlockingThreads);
  app.host = std::make_unique<WebviewHost>(host_handlers(app));
  app.env = std::make_unique<CommandEnv>(CommandEnv{*app.runtime, app.host->gui(), app.host->dialogs(), app.states});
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
  app.runtime->stop();
  return status;
}

}  // namespace vanto
