// The tray's status line: what the desktop is doing at a glance (LAN
// devices, the BRQ2 link, entries waiting to sync), also the icon's tooltip.
#pragma once

#include <mutex>
#include <string>

#include "shell/app_handle.h"

namespace vanto {

// The tray menu's item ids.
inline constexpr const char* kTrayStatusItem = "tray-status";

// Managed state: three independently locked slots.
struct TrayStatus {
  std::mutex text_mutex;
  std::string last_text;  // guarded by text_mutex; empty before the first refresh
  std::mutex item_mutex;
  bool has_status_item = false;  // guarded by item_mutex
  std::mutex icon_mutex;
  bool has_icon = false;  // guarded by icon_mutex
};

// The status text from the app's managers ("LAN: 2 devices ·
// BRQ2: connected", or "Ready (0.1.321)" with nothing active).
std::string tray_status_text(AppHandle& app);

// Rebuilds the text and, only when it changed, sets the status item's label
// and the tooltip on the GUI thread. Callable from any thread.
void refresh_tray_status(TrayStatus& tray, AppHandle& app);

}  // namespace vanto
