/*
 * Assembles the compiled-in settings of the program from constants. Small helpers make the parts:
 * the page policy, the two start windows, the updater settings and a drawn icon. build_app_config
 * gathers the settings, and build_app_context adds the icon, the package names, the permission
 * authority and the caller's asset store. No state is kept between calls, so their order does not
 * matter. The window labels set here are the ones the grants in permissions.cc name.
 */
#include "config/app_config.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vanto_version.h"

namespace vanto {
namespace {

// Feeds the product name, both window titles and both package names, so a change here reaches all
// of them together.
constexpr std::string_view kProductName = "vanto";

// Minisign Ed25519 public key (key id 3436E4F8A2DCDF2F) as the Base64 of
// its two-line public-key text. Only the public half belongs in the source.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDM0MzZFNEY4QTJEQ0RGMkYKUldRdjM5eWkrT1EyTkFqTkxOK1NHS1py"
    "ejRNa01nU29kRXBjcnB6UHZIUTk2Y2NCM1FUS2FrRmMK";

// The base policy. serve_app_asset works on a copy for each HTML page, adding nonces and hashes to
// script-src and nonces to style-src. Browsers ignore 'unsafe-inline' in a directive that holds a
// nonce or hash, so it counts only where none was added.
CspPolicy security_policy() {
  const std::string maker(kMakerServiceOrigin);
  // A wildcard source covers subdomains but not the bare host, so both are listed. This text is
  // not derived from kMakerServiceOrigin and has to be changed along with it.
  const std::string maker_subdomains = "https://*.vanto.example";
  // The host serves pages under the "vanto" scheme and bridges commands
  // through script message handlers, so there is no IPC scheme to admit.
  return CspPolicy{{
      {"default-src", {"'self'", "vanto:", "http://vanto.localhost", "https://vanto.localhost"}},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      // LAN servers and the local hub speak plain HTTP, hence "http:".
      {"img-src", {"'self'", "data:", "blob:", maker, maker_subdomains, "http:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src",
       {"'self'", "vanto:", "http://vanto.localhost", "https://vanto.localhost", maker, maker_subdomains, "http:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
  }};
}

// Initialisers must keep the field order of WindowSpec. A field left out would still compile and
// become false, 0 or empty, so new fields need a value here and in splash_window.
WindowSpec main_window() {
  return WindowSpec{
      .label = "main",
      .create = true,
      .url = "index.html",
      .title = std::string(kProductName),
      .width = 1280,
      .height = 800,
      .minWidth = 900,
      .minHeight = 600,
      .visible = false,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .decorations = true,
      .center = false,
      .alwaysOnTop = false,
      .focus = true,
      .focusable = true,
      .shadow = true,
      .dragDropEnabled = true,
      .titleBarStyle = TitleBarStyle::overlay,
      .hiddenTitle = true,
  };
}

// Fixed at 320 by 180 because it cannot be resized, which is why no minimum size is given. The
// label must stay equal to the one in kSplash, or this window loses its command grants.
WindowSpec splash_window() {
  return WindowSpec{
      .label = "splash",
      .create = true,
      .url = "splash.html",
      .title = std::string(kProductName),
      .width = 320,
      .height = 180,
      .minWidth = std::nullopt,
      .minHeight = std::nullopt,
      .visible = false,
      .resizable = false,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .decorations = false,
      .center = true,
      .alwaysOnTop = true,
      .focus = true,
      .focusable = true,
      .shadow = true,
      .dragDropEnabled = true,
      .titleBarStyle = TitleBarStyle::visible,
      .hiddenTitle = false,
  };
}

json::Value updater_settings() {
  return json::Object{
      {"endpoints", json::Array{json::Value("https://updates.vanto.example/app/latest/latest.json")}},
      {"pubkey", json::Value(kUpdatePublicKey)},
      {"windows", json::Object{{"installMode", json::Value("passive")}}},
  };
}

}  // namespace

AppConfig build_app_config() {
  return AppConfig{
      .product_name = std::string(kProductName),
      .version = kPackageVersion,
      .identifier = "example.vanto.desktop",
      .windows = {main_window(), splash_window()},
      .security_policy = security_policy(),
      .freeze_prototype = false,
      .asset_protocol = false,
      .policy_modification = true,
      .global_api = true,
      .dev_url = "http://localhost:1420",
      .frontend_dist = "../build",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
      .updater = updater_settings(),
      .service_origin = std::string(kMakerServiceOrigin),
  };
}

WindowIcon default_window_icon() {
  constexpr int kSize = 32;
  constexpr double kInset = 1.0;   // transparent border
  constexpr double kRadius = 7.0;  // corner radius
  constexpr std::uint8_t kAccent[3] = {0x00, 0x70, 0x3c};

  WindowIcon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4)};
  const double half = kSize / 2.0;
  // With these constants 16 - 1 - 7 = 8: the shape is a square reaching 8 pixels from the centre,
  // grown by the radius of 7 on all sides, which rounds its corners.
  const double inner = half - kInset - kRadius;  // half-size of the square without its corners
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Signed distance from the pixel centre to the rounded square's edge;
      // half a pixel either side of it is blended for a smooth outline.
      const double qx = std::abs(x + 0.5 - half) - inner;
      const double qy = std::abs(y + 0.5 - half) - inner;
      const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
      // The first term measures points beyond the inner square, the second is negative inside it.
      // Pixel (2, 3) has qx 5.5 and qy 4.5, so outside is about 7.106 and d about 0.106, giving
      // coverage 0.394 and alpha 100.
      const double d = outside + std::min(std::max(qx, qy), 0.0) - kRadius;
      const double coverage = std::clamp(0.5 - d, 0.0, 1.0);
      std::uint8_t* px = &icon.rgba[static_cast<std::size_t>(y * kSize + x) * 4];
      px[0] = kAccent[0];
      px[1] = kAccent[1];
      px[2] = kAccent[2];
      px[3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0));
    }
  }
  return icon;
}

// The store only points at its table, so that table must outlive the returned context.
AppContext build_app_context(AssetStore assets) {
  return AppContext{
      .config = build_app_config(),
      .assets = assets,
      .default_window_icon = default_window_icon(),
      .package = PackageInfo{std::string(kProductName), kPackageVersion, std::string(kProductName)},
      .permissions = build_permission_authority(),
  };
}

}  // namespace vanto
