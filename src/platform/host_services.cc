/*
 * Carries out the "plugin:" calls of a page. The table maps a key to a body, which reads its
 * arguments from the JSON object, acts through the host, the handlers or the window, and answers
 * through `reply`. Dialog services move `reply` into the dialog's callback, so their answer may
 * come after the body has returned; the others answer before returning. Successful answers are
 * JSON text, so "null" and "true" are JSON literals, not strings.
 */
#include "platform/host_services.h"

#include <gtk/gtk.h>

#include <optional>

#include "common/json/writer.h"

namespace vanto {
namespace {

// The optional string member `key` of an object value.
std::optional<std::string> string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  // A member of the wrong type counts as missing, so callers apply the same default or error to
  // both.
  if (!m || !m->is_string()) return std::nullopt;
  return std::string(m->as_string());
}

// listen and unlisten: {event, id}.
std::optional<std::pair<long long, std::string>> listener(const json::Value& args) {
  const auto event = string_member(args, "event");
  const json::Value* id = args.find("id");
  if (!event || !id || !id->is_integer()) return std::nullopt;
  // An unsigned id beyond the signed range wraps, 2^64-1 to -1 for example. Distinct unsigned ids
  // stay distinct, and listen and unlisten convert alike, so they meet at the same map key.
  return std::pair{id->is_int64() ? id->as_int64() : static_cast<long long>(id->as_uint64()), *event};
}

void listen(ServiceCall c) {
  auto l = listener(c.args);
  if (!l) return c.reply(std::unexpected("listen needs an event name and an id"));
  // Listening again under a known id replaces its event.
  c.listeners[l->first] = l->second;
  c.reply("null");
}

void unlisten(ServiceCall c) {
  auto l = listener(c.args);
  if (!l) return c.reply(std::unexpected("listen needs an event name and an id"));
  // Only the id selects the listener; the event name must be present but is not compared. Erasing
  // an unknown id does nothing and still answers "null".
  c.listeners.erase(l->first);
  c.reply("null");
}

void emit(ServiceCall c) { c.reply(std::unexpected("Pages do not emit events")); }

void start_dragging(ServiceCall c) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a display, seat or pointer no drag begins, yet the call succeeds.
  if (pointer) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(c.window, 1, x, y, GDK_CURRENT_TIME);
  }
  c.reply("null");
}

void app_version(ServiceCall c) {
  c.reply(json::string_text(c.handlers.app_version ? c.handlers.app_version() : std::string()));
}

void message(ServiceCall c) {
  // The order in which these arguments are evaluated does not matter: moving `reply` out leaves
  // `args` untouched.
  c.host.message_dialog(string_member(c.args, "title").value_or(""), string_member(c.args, "message").value_or(""),
                        string_member(c.args, "kind").value_or("info") == "warning",
                        string_member(c.args, "okLabel").value_or("OK"),
                        string_member(c.args, "cancelLabel").value_or(""),
                        [reply = std::move(c.reply)](bool ok) { reply(ok ? "true" : "false"); });
}

// open and save: {filter: {name, extensions}}.
DialogFilter dialog_filter(const json::Value& args) {
  DialogFilter filter;
  if (const json::Value* f = args.find("filter"); f && f->is_object()) {
    filter.name = string_member(*f, "name").value_or("");
    if (const json::Value* ext = f->find("extensions"); ext && ext->is_array()) {
      for (const json::Value& e : ext->as_array()) {
        if (e.is_string()) filter.extensions.emplace_back(e.as_string());
      }
    }
  }
  return filter;
}

// Moves `reply` out of the call, so the caller must not answer through `c` afterwards. A chosen
// path becomes a quoted JSON string, a cancelled dialog null.
std::function<void(DialogAnswer)> path_reply(ServiceCall& c) {
  return [reply = std::move(c.reply)](DialogAnswer a) { reply(a ? json::string_text(*a) : "null"); };
}

void open(ServiceCall c) {
  const json::Value* directory = c.args.find("directory");
  // Only a JSON true picks a folder; a missing member, 1 or "true" opens the file chooser. The
  // filter is not read for folders.
  if (directory && directory->is_bool() && directory->as_bool()) {
    c.host.dialogs().pick_folder(path_reply(c));
  } else {
    c.host.dialogs().open_file(dialog_filter(c.args), path_reply(c));
  }
}

void save(ServiceCall c) {
  c.host.dialogs().save_file(dialog_filter(c.args), string_member(c.args, "defaultName").value_or(""), path_reply(c));
}

void open_url(ServiceCall c) {
  const std::string url = string_member(c.args, "url").value_or("");
  if (c.handlers.check_open_url) {
    if (auto allowed = c.handlers.check_open_url(url); !allowed) return c.reply(std::unexpected(allowed.error()));
  }
  if (!c.host.open_url(url)) return c.reply(std::unexpected("Could not open " + url));
  c.reply("null");
}

void reveal_item_in_dir(ServiceCall c) {
  const std::string path = string_member(c.args, "path").value_or("");
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  char* folder = parent ? g_file_get_uri(parent) : nullptr;
  const bool ok = folder && c.host.open_url(folder);
  g_free(folder);
  // Unlike g_free, g_object_unref does not accept null.
  if (parent) g_object_unref(parent);
  g_object_unref(file);
  if (!ok) return c.reply(std::unexpected("Could not reveal " + path));
  c.reply("null");
}

}  // namespace

const HostServiceTable& host_service_table() {
  // Built on the first call; the string_view keys stay valid because they point at string
  // literals.
  static const HostServiceTable table = {
      {"plugin:event|listen", listen},      {"plugin:event|unlisten", unlisten},
      {"plugin:event|emit", emit},          {"plugin:window|start_dragging", start_dragging},
      {"plugin:app|version", app_version},  {"plugin:dialog|message", message},
      {"plugin:dialog|open", open},         {"plugin:dialog|save", save},
      {"plugin:opener|open_url", open_url}, {"plugin:opener|reveal_item_in_dir", reveal_item_in_dir},
  };
  return table;
}

}  // namespace vanto
