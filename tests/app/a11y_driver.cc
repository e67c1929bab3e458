// Drives the program's pages from outside through the accessibility bus,
// the way a screen reader reaches them: it finds a control by its role and
// accessible name and waits for it, presses it or fills it in.
//
// Usage: a11y_driver VERB ROLE NAME [TEXT] [SECONDS]
//   wait   until a showing control with that role and name exists
//   press  its first action (a link's jump, a button's press)
//   fill   types TEXT into it (an empty field)
//   text   prints its text (a field's value, an output's content)
//   scroll scrolls it into the window (it need not be showing yet)
//   focus  gives it the keyboard focus (keys can then be sent to its window)
//   choose picks the option named TEXT of a choice list (a combo box)
//   dump   prints the whole tree (ROLE and NAME are not used)
// ROLE is AT-SPI's role name ("link", "push button", "entry"). Exits 0 on
// success, 1 when the time (10 s unless given) ran out. With A11Y_WINDOW set,
// only the window of that name is searched (a dialog beside a long page is
// found at once).
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using Node = std::unique_ptr<AtspiAccessible, Unref>;

std::string take_string(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

bool showing(AtspiAccessible* a) {
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  const bool yes = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return yes;
}

// The first node under `a` (depth first) with the role and name, showing
// unless `any` (a control scrolled out of the window is not showing).
Node find(AtspiAccessible* a, std::string_view role, std::string_view name, int depth = 0, bool any = false) {
  if (depth > 60) return nullptr;
  const int n = atspi_accessible_get_child_count(a, nullptr);
  for (int i = 0; i < n; ++i) {
    Node child(atspi_accessible_get_child_at_index(a, i, nullptr));
    if (!child) continue;
    if (take_string(atspi_accessible_get_role_name(child.get(), nullptr)) == role &&
        take_string(atspi_accessible_get_name(child.get(), nullptr)) == name && (any || showing(child.get()))) {
      return child;
    }
    if (Node found = find(child.get(), role, name, depth + 1, any)) return found;
  }
  return nullptr;
}

void dump(AtspiAccessible* a, int depth = 0) {
  if (depth > 60) return;
  const int n = atspi_accessible_get_child_count(a, nullptr);
  for (int i = 0; i < n; ++i) {
    Node child(atspi_accessible_get_child_at_index(a, i, nullptr));
    if (!child) continue;
    std::printf(
        "%*s%s \"%s\"%s\n", depth * 2, "", take_string(atspi_accessible_get_role_name(child.get(), nullptr)).c_str(),
        take_string(atspi_accessible_get_name(child.get(), nullptr)).c_str(), showing(child.get()) ? "" : " (hidden)");
    dump(child.get(), depth + 1);
  }
}

std::string text_of(AtspiAccessible* a) {
  AtspiText* t = atspi_accessible_get_text_iface(a);
  if (!t) return "";
  std::string out = take_string(atspi_text_get_text(t, 0, -1, nullptr));
  g_object_unref(t);
  return out;
}

bool act(std::string_view verb, AtspiAccessible* a, const char* text) {
  if (verb == "press") {
    AtspiAction* action = atspi_accessible_get_action_iface(a);
    const bool ok = action && atspi_action_do_action(action, 0, nullptr);
    if (action) g_object_unref(action);
    return ok;
  }
  // WebKit's fields take no text through the editable-text interface: the
  // text is typed into the focused (empty) field and read back.
  if (text_of(a) == text) return true;
  AtspiComponent* component = atspi_accessible_get_component_iface(a);
  const bool focused = component && atspi_component_grab_focus(component, nullptr);
  if (component) g_object_unref(component);
  if (!focused || !text_of(a).empty()) return false;
  atspi_generate_keyboard_event(0, text, ATSPI_KEY_STRING, nullptr);
  for (int i = 0; i < 40 && text_of(a) != text; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return text_of(a) == text;
}

// A combo box's options are menu items under it, not showing while the list
// is closed; the item's own action selects it. Done once the box names it.
bool choose_option(AtspiAccessible* box, const char* option) {
  Node item = find(box, "menu item", option, 0, true);
  if (!item) return false;
  AtspiAction* action = atspi_accessible_get_action_iface(item.get());
  const bool ok = action && atspi_action_do_action(action, 0, nullptr);
  if (action) g_object_unref(action);
  if (!ok) return false;
  for (int i = 0; i < 40; ++i) {
    if (take_string(atspi_accessible_get_name(box, nullptr)).ends_with(option)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The top-level window named `name` (a frame or dialog of any application).
Node window_named(AtspiAccessible* desktop, std::string_view name) {
  const int apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < apps; ++i) {
    Node app(atspi_accessible_get_child_at_index(desktop, i, nullptr));
    const int windows = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
    for (int j = 0; j < windows; ++j) {
      Node window(atspi_accessible_get_child_at_index(app.get(), j, nullptr));
      if (window && take_string(atspi_accessible_get_name(window.get(), nullptr)) == name) return window;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: a11y_driver dump|wait|press|fill|text|scroll|focus|choose ROLE NAME [TEXT] [SECONDS]\n");
    return 2;
  }
  const std::string_view verb = argv[1];
  const bool fill = verb == "fill";
  const bool choose = verb == "choose";
  const bool with_text = fill || choose;
  if ((with_text && argc < 5) || (verb != "dump" && verb != "wait" && verb != "press" && verb != "text" &&
                                  verb != "scroll" && verb != "focus" && !with_text)) {
    return 2;
  }
  const int seconds_arg = with_text ? 5 : 4;
  const double seconds = argc > seconds_arg ? std::atof(argv[seconds_arg]) : 10;
  if (atspi_init() < 0) {
    std::fprintf(stderr, "a11y_driver: no accessibility bus\n");
    return 1;
  }
  if (verb == "dump") {
    Node desktop(atspi_get_desktop(0));
    dump(desktop.get());
    return 0;
  }
  const char* window = std::getenv("A11Y_WINDOW");
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    Node desktop(atspi_get_desktop(0));
    Node scope = desktop && window ? window_named(desktop.get(), window) : std::move(desktop);
    Node found = scope ? find(scope.get(), argv[2], argv[3], 0, verb == "scroll") : nullptr;
    if (found && choose) {
      if (choose_option(found.get(), argv[4])) return 0;
    } else if (found && verb == "focus") {
      AtspiComponent* component = atspi_accessible_get_component_iface(found.get());
      const bool focused = component && atspi_component_grab_focus(component, nullptr);
      if (component) g_object_unref(component);
      if (focused) return 0;
    } else if (found && verb == "scroll") {
      AtspiComponent* component = atspi_accessible_get_component_iface(found.get());
      const bool ok = component && atspi_component_scroll_to(component, ATSPI_SCROLL_ANYWHERE, nullptr);
      if (component) g_object_unref(component);
      if (ok && showing(found.get())) return 0;
    } else if (found && verb == "text") {
      const std::string text = text_of(found.get());
      if (!text.empty()) {
        std::printf("%s\n", text.c_str());
        return 0;
      }
    } else if (found && (verb == "wait" || act(verb, found.get(), fill ? argv[4] : nullptr))) {
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  std::fprintf(stderr, "a11y_driver: %s %s \"%s\": not done in %.0f s\n", argv[1], argv[2], argv[3], seconds);
  return 1;
}
