// What the tray does besides its menu: a click on the icon, and the
// "Backup Now" action.
#pragma once

#include <memory>
#include <string_view>

#include "common/runtime.h"
#include "shell/app_handle.h"

namespace vanto {

class VaultManager;

// Tells the main window's page of a menu action (a JSON string payload).
inline constexpr std::string_view kMenuActionEvent = "desktop-menu-action";

// One event of the tray icon, as the host reports it.
struct TrayIconEvent {
  enum class Kind { press, release, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  Kind kind = Kind::release;
  Button button = Button::left;
};

// A left click, on release, brings the application forward; every other
// event is ignored.
void handle_tray_icon_click(AppHandle& app, const TrayIconEvent& event);

// A task on the app's runtime: snapshots every open competition with the
// reason "manual" on the blocking pool (failures are logged there; a null
// manager snapshots nothing), then, whatever that gave, sends
// desktop-menu-action "backup-done" to "main". Brings no window forward.
asio::awaitable<void> run_backup_now(AppHandle& app, std::shared_ptr<VaultManager> vault);

}  // namespace vanto
