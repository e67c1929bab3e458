#include "shell/app_handle.h"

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

}  // namespace vanto
