/*
 * Moves window focusing and status events onto the GUI thread; `app` is captured by reference and
 * must outlive the posted work.
 */
#include "shell/app_handle.h"

#include "links/brq2_manager.h"

namespace vanto {

void focus_app_window(AppHandle& app) {
  app.gui().post([&app] {
    if (app.has_window("splash")) {
      app.show_window("splash");
      app.focus_window("splash");
      return;
    }
    app.unminimize_window("main");
    app.show_window("main");
    app.focus_window("main");
  });
}

void emit_brq2_status(AppHandle& app, const Brq2Status& status) {
  // Serialized before posting, since `status` may be gone when the closure runs.
  app.gui().post([&app, payload = to_json(status)] { app.emit("brq2-status", payload); });
}

}  // namespace vanto
