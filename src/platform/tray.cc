/*
 * Puts a menu behind a tray icon through functions looked up at run time. `show` loads the
 * library, creates the indicator once and builds a new menu on each call; a chosen item passes its
 * id to the current callback, and `set_label` reaches items through the id map that `show`
 * refills.
 */
#include "platform/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

namespace vanto {

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
}

bool Tray::show(std::string_view tooltip, const std::vector<TrayItem>& items, const std::string& icon_path,
                std::function<void(std::string_view)> on_item) {
  if (!load()) return false;
  on_item_ = std::move(on_item);
  // Later calls keep this indicator and swap only its menu, so `icon_path` counts only in the call
  // that creates it.
  if (!indicator_) {
    indicator_ =
        new_indicator_("example.vanto.desktop", icon_path.empty() ? "application-x-executable" : icon_path.c_str(),
                       /*APP_INDICATOR_CATEGORY_APPLICATION_STATUS*/ 0);
    if (!indicator_) return false;
    set_status_(indicator_, /*APP_INDICATOR_STATUS_ACTIVE*/ 1);
  }
  GtkWidget* menu = gtk_menu_new();
  // These are bare pointers into the previous menu, so they go before that menu is replaced.
  items_.clear();
  for (const TrayItem& item : items) {
    GtkWidget* w = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    if (!item.id.empty()) {
      // The widget owns this copy and frees it, since `items` need not outlive the call.
      auto* id = new std::string(item.id);
      g_object_set_data_full(G_OBJECT(w), "vanto-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
      g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                         auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(mi), "vanto-id"));
                         auto* tray = static_cast<Tray*>(self);
                         if (id && tray->on_item_) tray->on_item_(*id);
                       }),
                       this);
      // With a repeated id the last item wins here, though each one still reports the id when
      // chosen.
      items_[item.id] = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  set_menu_(indicator_, GTK_MENU(menu));
  set_tooltip(tooltip);
  return true;
}

void Tray::set_label(std::string_view id, std::string_view label) {
  auto it = items_.find(std::string(id));
  if (it != items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), std::string(label).c_str());
}

void Tray::set_tooltip(std::string_view tooltip) {
  if (indicator_ && set_title_) set_title_(indicator_, std::string(tooltip).c_str());
}

bool Tray::load() {
  // A set `new_indicator_` doubles as the mark of a complete load; `tried_` keeps a failed one
  // from being repeated.
  if (new_indicator_) return true;
  if (tried_) return false;
  tried_ = true;
  void* lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) return false;
  new_indicator_ = reinterpret_cast<NewFn>(dlsym(lib, "app_indicator_new"));
  set_status_ = reinterpret_cast<StatusFn>(dlsym(lib, "app_indicator_set_status"));
  set_menu_ = reinterpret_cast<MenuFn>(dlsym(lib, "app_indicator_set_menu"));
  set_title_ = reinterpret_cast<TitleFn>(dlsym(lib, "app_indicator_set_title"));
  if (!new_indicator_ || !set_status_ || !set_menu_) {
    // Cleared so that a later call does not take a partial set of functions for a loaded library.
    new_indicator_ = nullptr;
    return false;
  }
  return true;
}

}  // namespace vanto
