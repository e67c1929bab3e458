#include "shell/tray_actions.h"

#include "vault/snapshot_jobs.h"
#include "vault/vault_manager.h"

namespace vanto {

void handle_tray_icon_click(AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::release && event.button == TrayIconEvent::Button::left) {
    focus_app_window(app);
  }
}

asio::awaitable<void> run_backup_now(AppHandle& app, std::shared_ptr<VaultManager> vault) {
  if (vault) {
    auto job = [vault] { run_manual_snapshot(*vault); };
    // The page is told whatever came of it: failed competitions were logged by the run.
    (void)co_await app.runtime().run_blocking(std::move(job));
  }
  app.gui().post([&app] { app.emit_to("main", kMenuActionEvent, "\"backup-done\""); });
}

}  // namespace vanto
