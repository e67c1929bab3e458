// The application configuration compiled into the program: product and
// version, the windows that exist from the start, the content security
// policy of the web pages, the updater settings, the default window icon,
// with the permission authority and the embedded web application. There is
// no configuration file; changing a setting means rebuilding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "config/asset_store.h"
#include "config/permissions.h"

namespace vanto {

enum class TitleBarStyle { visible, overlay };

// One window the host creates at start; the fields carry the window
// configuration's own names. Sizes are logical pixels. Every other window
// setting stays at the host's default.
struct WindowSpec {
  std::string label;
  bool create;
  std::string url;  // page of the asset store
  std::string title;
  int width;
  int height;
  std::optional<int> minWidth;
  std::optional<int> minHeight;
  bool visible;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool decorations;
  bool center;
  bool alwaysOnTop;
  bool focus;
  bool focusable;
  bool shadow;
  bool dragDropEnabled;
  TitleBarStyle titleBarStyle;  // overlay only changes platforms whose title bars support it
  bool hiddenTitle;
};

struct AppConfig {
  std::string product_name;         // also every window's title
  std::string version;              // the one application version text
  std::string identifier;           // reverse-domain application id
  std::vector<WindowSpec> windows;  // main, then splash
  CspPolicy security_policy;        // sent with every HTML page of the asset store, plus the page's nonces and hashes
  bool freeze_prototype;            // freeze page objects' prototypes
  bool asset_protocol;              // let pages load files from the file system by URL
  bool policy_modification;         // the host may add nonces and hashes to script-src and style-src
  bool global_api;                  // inject the host's scripting API into every page
  std::string dev_url;              // development builds only; release builds load from the asset store
  std::string frontend_dist;        // the web build the asset table is generated from
  std::vector<std::string> bundle_icons;  // packaging icons, relative to the project
  json::Value updater;                    // {endpoints, pubkey, windows}; read by the host's updater
  // The maker's web service: pages send their signed-in requests to this
  // origin (scheme, host and port, no slash at the end). Tests point it
  // at a server of their own.
  std::string service_origin;
};

// Raw RGBA pixels, row by row from the top.
struct WindowIcon {
  int width;
  int height;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct PackageInfo {
  std::string name;  // the product display name
  std::string version;
  std::string package_name;
};

// Built once at start-up and read-only for the life of the process.
struct AppContext {
  AppConfig config;
  AssetStore assets;
  WindowIcon default_window_icon;  // for every window that sets no icon of its own
  PackageInfo package;
  PermissionAuthority permissions;
};

inline constexpr std::string_view kMakerServiceOrigin = "https://vanto.example";

// service_origin is kMakerServiceOrigin.
AppConfig build_app_config();
// 32 × 32: a filled rounded square in the accent colour on transparency.
WindowIcon default_window_icon();
// The configuration around the asset table the entry point has set up.
// Cannot fail: everything else is constant.
AppContext build_app_context(AssetStore assets);

}  // namespace vanto
