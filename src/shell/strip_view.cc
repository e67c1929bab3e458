/*
 * Opens or re-targets one secondary window on a checked in-app path and feeds its page with piste
 * data. A url has to pass is_strip_view_url before any window is touched, and the page address is
 * built only from a url that passed. Pushed data goes into the cache first and out as an event
 * second, so a page that loads after the push can still fetch it with stripview_get_pistes. The
 * cache mutex covers just the move or copy of the payload, not the JSON work or the sending.
 */
#include "shell/strip_view.h"

#include <mutex>
#include <optional>
#include <utility>

#include "common/json/writer.h"
#include "common/percent.h"
#include "common/utf8.h"
#include "config/asset_store.h"
#include "platform/webview_host.h"
#include "shell/window_state.h"

namespace vanto {
namespace {

constexpr std::string_view kPistesPrefix = "/pistes/";

}  // namespace

bool is_strip_view_url(std::string_view url) {
  if (!url.starts_with(kPistesPrefix)) return false;
  // This looks at the raw text with its query, so "/pistes/1?x=.." is refused here.
  if (url.find("..") != std::string_view::npos) return false;
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  // Only the path is decoded: "/pistes/%2e%2e/a" becomes "/pistes/../a" and is refused, while
  // "/pistes/1?x=%2e%2e" passes. Without "?" or "#" the path is the whole url.
  return percent_decode(path).find("..") == std::string::npos;
}

std::string strip_view_page_url(std::string_view url) {
  std::string_view app_path = url;
  while (app_path.starts_with('/')) app_path.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(app_path);
}

CommandResult desktop_open_strip_window(AppHandle& app, std::string url, std::string title) {
  // Both trimmed texts are views into the by-value parameters, so `url` and `title` must stay
  // unmodified until the function returns.
  const std::string_view trimmed_url = utf8::trim_whitespace(url);
  if (!is_strip_view_url(trimmed_url)) return std::unexpected(std::string(kStripViewUrlRefused));
  std::string_view trimmed_title = utf8::trim_whitespace(title);
  if (trimmed_title.empty()) trimmed_title = kStripViewDefaultTitle;

  if (app.has_window(kStripViewLabel)) {
    // The page moves itself on the event; a reload would drop its state.
    app.set_window_title(kStripViewLabel, trimmed_title);
    app.unminimize_window(kStripViewLabel);
    app.show_window(kStripViewLabel);
    app.focus_window(kStripViewLabel);
    app.emit_to(kStripViewLabel, "stripview-navigate", json::string_text(trimmed_url));
    return null_result();
  }

  WindowOptions o;
  o.label = std::string(kStripViewLabel);
  o.url = strip_view_page_url(trimmed_url);
  o.title = std::string(trimmed_title);
  o.width = kStripViewWidth;
  o.height = kStripViewHeight;
  o.min_width = kStripViewMinWidth;
  o.min_height = kStripViewMinHeight;
  o.visible = false;  // placed first, then shown, so it does not jump
  if (!app.create_window(o)) {
    return std::unexpected(std::string(kOpenStripViewFailed) + "the window system did not create the window");
  }
  if (const std::shared_ptr<WindowStateStore> store = app.services().window_state) {
    restore_window_bounds(*store, app, kStripViewLabel, {.place_on_other_monitor = true});
  } else {
    app.center_window(kStripViewLabel);
  }
  app.show_window(kStripViewLabel);
  app.focus_window(kStripViewLabel);
  return null_result();
}

void push_strip_pistes(AppHandle& app, StripViewCache& cache, std::string competitionId, std::string title,
                       json::Value pistes) {
  StripViewPayload payload{std::move(competitionId), std::move(title), std::move(pistes)};
  // The text is made before the payload is moved into the cache, and it lets the event go out
  // later without reading the cache again.
  const std::string text = json::record_text(payload);
  {
    std::lock_guard lock(cache.mutex);
    cache.payload = std::move(payload);
  }
  if (app.has_window(kStripViewLabel)) app.emit_to(kStripViewLabel, "stripview-pistes", text);
}

CommandResult desktop_push_strip_pistes(AppHandle& app, StripViewCache& cache, std::string competitionId,
                                        std::string title, json::Value pistes) {
  push_strip_pistes(app, cache, std::move(competitionId), std::move(title), std::move(pistes));
  return null_result();
}

CommandResult stripview_get_pistes(StripViewCache& cache, std::string competitionId) {
  std::optional<StripViewPayload> copy;
  {
    std::lock_guard lock(cache.mutex);
    // A different competition yields null, so a page does not receive another competition's
    // pistes. The copy is serialised after the lock is released.
    if (cache.payload && cache.payload->competitionId == competitionId) copy = cache.payload;
  }
  if (!copy) return null_result();
  return json::record_text(*copy);
}

bool is_webview_window(const AppHandle& app, std::string_view label) { return !label.empty() && app.has_window(label); }

CommandResult desktop_set_window_title(AppHandle& app, std::string_view window_label, std::string title) {
  if (!is_webview_window(app, window_label)) return std::unexpected(std::string(kNotAWebviewWindow));
  const std::string_view trimmed = utf8::trim_whitespace(title);
  // A blank title still answers null, the same as a successful change.
  if (!trimmed.empty()) app.set_window_title(window_label, trimmed);
  return null_result();
}

}  // namespace vanto
