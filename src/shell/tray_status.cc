/*
 * Builds one line from whichever managers the app has and forwards it to the tray when it differs
 * from the last one. The text is complete before any tray lock is taken, and the three slot locks
 * are held one after another, never nested, so they need no locking order. The tray itself is
 * touched only in the closure posted to the GUI thread.
 */
#include "shell/tray_status.h"

#include <variant>
#include <vector>

#include "common/app_version.h"
#include "links/brq2_manager.h"
#include "local_server/local_server_manager.h"
#include "vault/vault_manager.h"

namespace vanto {
namespace {

std::string devices(std::string_view what, std::size_t n) {
  return std::string(what) + ": " + std::to_string(n) + (n == 1 ? " device" : " devices");
}

}  // namespace

std::string tray_status_text(AppHandle& app) {
  std::vector<std::string> parts;
  if (auto lan = app.services().server; lan && lan->is_running()) {
    parts.push_back(devices("LAN", lan->count_connected_devices()));
  }
  if (auto brq2 = app.services().brq2) {
    // Only a running link says something; the links come with their own work.
    brq2->with_state([&](Brq2State& s) {
      // This leaves only the lambda; the pending-sync part below is still added.
      if (std::holds_alternative<Brq2Idle>(s.link)) return;
      if (s.status.mode == "broker" && s.status.state == "listening") {
        // With no clients the port is shown instead: port 5000 gives "BRQ2: :5000", and one client
        // gives "BRQ2: 1 device".
        parts.push_back(s.status.clientCount > 0 ? devices("BRQ2", s.status.clientCount)
                                                 : "BRQ2: :" + std::to_string(s.status.port));
      } else if (s.status.mode == "client" && s.status.state == "connected") {
        parts.push_back("BRQ2: connected");
      }
    });
  }
  if (auto vault = app.services().vault) {
    if (const std::uint64_t n = vault->unsynced_total(); n > 0) parts.push_back(std::to_string(n) + " pending sync");
  }
  if (parts.empty()) return "Ready (" + app_version() + ")";
  std::string text = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) text += " \u00b7 " + parts[i];
  return text;
}

void refresh_tray_status(TrayStatus& tray, AppHandle& app) {
  std::string text = tray_status_text(app);
  {
    std::lock_guard lock(tray.text_mutex);
    // Comparing and storing under one lock means that of two threads arriving with the same new
    // text, only one goes on.
    if (text == tray.last_text) return;
    tray.last_text = text;
  }
  bool item = false, icon = false;
  {
    std::lock_guard lock(tray.item_mutex);
    item = tray.has_status_item;
  }
  {
    std::lock_guard lock(tray.icon_mutex);
    icon = tray.has_icon;
  }
  if (!item && !icon) return;
  // `app` is captured by reference, so it must outlive the posted closure.
  app.gui().post([&app, item, icon, text = std::move(text)] {
    if (item) app.set_tray_item_label(kTrayStatusItem, text);
    if (icon) app.set_tray_tooltip("vanto \u00b7 " + text);
  });
}

}  // namespace vanto
