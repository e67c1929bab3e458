// The strip-view window ("stripview"): a second window showing the live
// state of one competition's pistes, loaded from the application's own
// pages under "/pistes/". The main window's page opens or re-targets it and
// pushes piste data; the desktop keeps the last payload in StripViewCache
// and forwards it to the window, whose page can also read it back (after a
// reload, or when it opens after the push).
//
// Threads: everything here runs on the GUI thread (the commands are
// synchronous), except that the cache may be read from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/command_result.h"
#include "common/json/value.h"
#include "shell/app_handle.h"
#include "shell/shell_states.h"

namespace vanto {

inline constexpr std::string_view kStripViewLabel = "stripview";
inline constexpr std::string_view kStripViewDefaultTitle = "Live Pistes \u00b7 vanto";
inline constexpr int kStripViewWidth = 1280;
inline constexpr int kStripViewHeight = 720;
inline constexpr int kStripViewMinWidth = 640;
inline constexpr int kStripViewMinHeight = 400;

inline constexpr std::string_view kStripViewUrlRefused = "StripView URL must be a /pistes/ app path";
inline constexpr std::string_view kOpenStripViewFailed = "Could not open display window: ";
inline constexpr std::string_view kNotAWebviewWindow = "current webview is not a WebviewWindow";

// Whether `url` (already trimmed) may be shown in the strip view: it begins
// with "/pistes/", holds no ".." anywhere, and its path (up to the first "?"
// or "#") holds none once percent-decoded either, since the window's URL
// parser would take "%2e%2e" as a parent step. Query strings are left to
// the page.
bool is_strip_view_url(std::string_view url);

// The absolute asset-scheme URL the window loads for an accepted url: the
// app path (the url without its leading "/") on the application's origin,
// so nothing in the url can point the window at another scheme or host.
std::string strip_view_page_url(std::string_view url);

// Opens the strip view at `url`, or re-targets an open one. Both texts are
// trimmed; an empty title becomes kStripViewDefaultTitle.
// - A refused url: kStripViewUrlRefused, nothing else happens.
// - Window open: retitled, unminimized, shown and focused, and sent
//   `stripview-navigate` with the url as a JSON string; its size, position
//   and page stay as they are.
// - Otherwise the window is created hidden at 1280 x 720 (at least
//   640 x 400), placed from the app's WindowStateStore (saved bounds,
//   else the fallback on another monitor, else centred) or centred without
//   one, then shown and focused. A failed creation answers
//   kOpenStripViewFailed followed by the reason.
// Failures of window operations and of sending the event are ignored.
CommandResult desktop_open_strip_window(AppHandle& app, std::string url, std::string title);

// Stores {competitionId, title, pistes} as the cache's only payload, then,
// when the strip view is open, sends it `stripview-pistes` with that
// payload. The cache lock is not held while sending. Never fails.
void push_strip_pistes(AppHandle& app, StripViewCache& cache, std::string competitionId, std::string title,
                       json::Value pistes);

// The page's push: push_strip_pistes with the arguments unchanged. Null.
CommandResult desktop_push_strip_pistes(AppHandle& app, StripViewCache& cache, std::string competitionId,
                                        std::string title, json::Value pistes);

// The cached payload when it belongs to `competitionId` (byte for byte),
// else null.
CommandResult stripview_get_pistes(StripViewCache& cache, std::string competitionId);

// Whether the window labelled `label` is one of the application's webview
// windows (every window of the host holds exactly one page). A call from
// anything else cannot have its window retitled.
bool is_webview_window(const AppHandle& app, std::string_view label);

// Sets the title of the calling page's window (`window_label`) to the
// trimmed title; a blank title changes nothing. kNotAWebviewWindow when the
// caller is no webview window. Null.
CommandResult desktop_set_window_title(AppHandle& app, std::string_view window_label, std::string title);

}  // namespace vanto
