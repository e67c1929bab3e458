// The tray icon with its menu, through libayatana-appindicator. The library
// is loaded when the icon is first shown, so that the program runs where it
// is missing. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// GTK's own types, declared as GTK declares them.
typedef struct _GObject GObject;
typedef struct _GtkMenu GtkMenu;
typedef struct _GtkWidget GtkWidget;

namespace vanto {

struct TrayItem {
  std::string id;  // "" for a separator
  std::string label;
  bool enabled = true;
};

class Tray {
 public:
  Tray() = default;
  ~Tray();
  // The menu's items call back into this object.
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the icon (`icon_path`, or the generic program icon when empty)
  // with a menu of `items`, replacing any earlier menu; `on_item` gets the
  // id of a chosen item. False when the library or the icon is missing.
  bool show(std::string_view tooltip, const std::vector<TrayItem>& items, const std::string& icon_path,
            std::function<void(std::string_view id)> on_item);
  // Relabels the shown menu's item; unknown ids are ignored.
  void set_label(std::string_view id, std::string_view label);
  void set_tooltip(std::string_view tooltip);

 private:
  using NewFn = GObject* (*)(const char*, const char*, int);
  using StatusFn = void (*)(GObject*, int);
  using MenuFn = void (*)(GObject*, GtkMenu*);
  using TitleFn = void (*)(GObject*, const char*);

  bool load();

  bool tried_ = false;  // the library was looked for
  NewFn new_indicator_ = nullptr;
  StatusFn set_status_ = nullptr;
  MenuFn set_menu_ = nullptr;
  TitleFn set_title_ = nullptr;  // optional in the library
  GObject* indicator_ = nullptr;
  std::map<std::string, GtkWidget*> items_;  // the shown menu's items by id
  std::function<void(std::string_view)> on_item_;
};

}  // namespace vanto
