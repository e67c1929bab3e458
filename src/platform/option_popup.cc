#include "platform/option_popup.h"

namespace vanto {

namespace {

// The popup while it is open. Owned by its GtkMenu (as its data), so it goes
// when the menu goes.
struct OptionPopup {
  WebKitOptionMenu* options = nullptr;  // a reference, held while the popup lives
  GtkWidget* menu = nullptr;
  guint idle = 0;       // the close that follows the menu going away
  bool closed = false;  // the page or the user closed it
};

void free_option_popup(gpointer data) {
  auto* p = static_cast<OptionPopup*>(data);
  if (p->idle) g_source_remove(p->idle);
  g_signal_handlers_disconnect_by_data(p->options, p);
  g_object_unref(p->options);
  delete p;
}

guint option_index(GtkMenuItem* item) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vanto-option-index"));
}

void on_option_selected(GtkMenuItem* item, gpointer data) {
  webkit_option_menu_select_item(static_cast<OptionPopup*>(data)->options, option_index(item));
}

void on_option_activated(GtkMenuItem* item, gpointer data) {
  webkit_option_menu_activate_item(static_cast<OptionPopup*>(data)->options, option_index(item));
}

gboolean close_option_popup(gpointer data) {
  auto* p = static_cast<OptionPopup*>(data);
  p->idle = 0;
  webkit_option_menu_close(p->options);  // its "close" ends the popup
  return G_SOURCE_REMOVE;
}

// GTK deactivates the menu before it activates the chosen item: the page
// hears of the close only after the choice.
void on_option_menu_deactivated(GtkMenuShell*, gpointer data) {
  auto* p = static_cast<OptionPopup*>(data);
  if (!p->closed && !p->idle) p->idle = g_idle_add(close_option_popup, p);
}

gboolean destroy_widget_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return G_SOURCE_REMOVE;
}

void on_option_popup_closed(WebKitOptionMenu*, gpointer data) {
  auto* p = static_cast<OptionPopup*>(data);
  if (p->closed) return;
  p->closed = true;
  gtk_widget_hide(p->menu);
  // Not inside the option menu's own signal: destroying frees the popup.
  g_idle_add(destroy_widget_later, g_object_ref(p->menu));
}

}  // namespace

gboolean show_option_popup(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rect,
                           gpointer) {
  GtkWidget* menu = gtk_menu_new();
  auto* p = new OptionPopup{WEBKIT_OPTION_MENU(g_object_ref(options)), menu};
  g_object_set_data_full(G_OBJECT(menu), "vanto-option-popup", p, &free_option_popup);
  GtkWidget* selected = nullptr;
  const guint n = webkit_option_menu_get_n_items(options);
  for (guint i = 0; i < n; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(options, i);
    const char* text = webkit_option_menu_item_get_label(item);
    GtkWidget* label = gtk_label_new(nullptr);
    const bool group = webkit_option_menu_item_is_group_label(item);
    if (group) {
      char* markup = g_markup_printf_escaped("<b>%s</b>", text ? text : "");
      gtk_label_set_markup(GTK_LABEL(label), markup);
      g_free(markup);
    } else {
      gtk_label_set_text(GTK_LABEL(label), text ? text : "");
    }
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (webkit_option_menu_item_is_group_child(item)) gtk_widget_set_margin_start(label, 12);
    GtkWidget* entry = gtk_menu_item_new();
    gtk_container_add(GTK_CONTAINER(entry), label);
    if (const char* tip = webkit_option_menu_item_get_tooltip(item); tip && *tip)
      gtk_widget_set_tooltip_text(entry, tip);
    gtk_widget_set_sensitive(entry, !group && webkit_option_menu_item_is_enabled(item));
    g_object_set_data(G_OBJECT(entry), "vanto-option-index", GUINT_TO_POINTER(i));
    g_signal_connect(entry, "select", G_CALLBACK(&on_option_selected), p);
    g_signal_connect(entry, "activate", G_CALLBACK(&on_option_activated), p);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show_all(entry);
    if (!group && webkit_option_menu_item_is_selected(item)) selected = entry;
  }
  g_signal_connect(menu, "deactivate", G_CALLBACK(&on_option_menu_deactivated), p);
  g_signal_connect(options, "close", G_CALLBACK(&on_option_popup_closed), p);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
  gtk_widget_set_size_request(menu, rect->width, -1);
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(view)), rect, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, event);
  if (selected) gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), selected);
  return TRUE;
}

}  // namespace vanto
