/*
 * Pins the values the application is built with: its windows, identity, content security policy,
 * updater settings, icon and the context that bundles them. Each test builds its own configuration
 * or context and compares it with literals, so a deliberate change to a setting has to be repeated
 * here. The updater key is also taken apart layer by layer, from base64 text through the minisign
 * file format down to the curve point.
 */
#include "config/app_config.h"

#include <sodium.h>

#include <array>
#include <cstdio>

#include <gtest/gtest.h>

#include "common/json/writer.h"
#include "vanto_version.h"

namespace vanto {
namespace {

// Decodes strictly: with no ignore set and no end pointer, libsodium rejects white space and
// trailing characters. Bad input gives a marker text whose length fails the size assertions of the
// callers.
std::string base64_decode(std::string_view text) {
  // Base64 text is longer than the bytes it stands for, so a buffer of the input's size is enough;
  // it is cut to the decoded length below.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "<not base64>";
  }
  out.resize(len);
  return out;
}

TEST(AppConfig, WindowsStartHiddenWithTheirFixedShapes) {
  const AppConfig c = build_app_config();
  // Fatal on failure, because the two references below index the vector.
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowSpec& main = c.windows[0];
  const WindowSpec& splash = c.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(splash.label, "splash");
  for (const WindowSpec& w : c.windows) {
    EXPECT_TRUE(w.create) << w.label;
    EXPECT_FALSE(w.visible) << w.label << ": nothing shows until the shell says so";
    EXPECT_EQ(w.title, "vanto") << w.label;
    EXPECT_TRUE(w.maximizable && w.minimizable && w.closable && w.focus && w.focusable && w.shadow && w.dragDropEnabled)
        << w.label;
  }

  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 800));
  EXPECT_EQ(main.minWidth, 900);
  EXPECT_EQ(main.minHeight, 600);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.alwaysOnTop);
  EXPECT_EQ(main.titleBarStyle, TitleBarStyle::overlay);
  EXPECT_TRUE(main.hiddenTitle);

  EXPECT_EQ(splash.url, "splash.html");
  EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(320, 180));
  // The minimum sizes are optional, and the splash window leaves both unset.
  EXPECT_FALSE(splash.minWidth);
  EXPECT_FALSE(splash.minHeight);
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorations);
  EXPECT_TRUE(splash.center);
  EXPECT_TRUE(splash.alwaysOnTop);
  EXPECT_EQ(splash.titleBarStyle, TitleBarStyle::visible);
  EXPECT_FALSE(splash.hiddenTitle);
}

TEST(AppConfig, ConstantsAndPolicyText) {
  const AppConfig c = build_app_config();
  EXPECT_EQ(c.product_name, "vanto");
  EXPECT_EQ(c.version, "0.1.321");
  // Ties the configured version to the package version, so that the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(c.version, kPackageVersion);
  EXPECT_EQ(c.identifier, "example.vanto.desktop");
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_FALSE(c.asset_protocol);
  EXPECT_TRUE(c.policy_modification);
  EXPECT_TRUE(c.global_api);
  EXPECT_EQ(c.dev_url, "http://localhost:1420");
  EXPECT_EQ(c.frontend_dist, "../build");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  // Directives appear in the order they were declared, separated by "; " with no separator after
  // the last.
  EXPECT_EQ(c.security_policy.render(),
            "default-src 'self' vanto: http://vanto.localhost https://vanto.localhost; "
            "script-src 'self' 'unsafe-inline'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https://vanto.example https://*.vanto.example http:; "
            "font-src 'self' data:; "
            "connect-src 'self' vanto: http://vanto.localhost https://vanto.localhost https://vanto.example "
            "https://*.vanto.example http:; "
            "object-src 'none'; "
            "base-uri 'self'; "
            "frame-ancestors 'none'");
}

TEST(AppConfig, UpdaterSettingsCarryAMinisignPublicKey) {
  const json::Value updater = build_app_config().updater;
  const std::string pubkey(updater.find("pubkey")->as_string());
  // A copy without the key, so the remaining settings can be compared as one compact text while
  // the key is examined separately.
  json::Object rest = updater.as_object();
  rest.erase("pubkey");
  EXPECT_EQ(json::to_compact(json::Value(rest)),
            R"({"endpoints":["https://updates.vanto.example/app/latest/latest.json"],)"
            R"("windows":{"installMode":"passive"}})");

  // 114 bytes make 38 groups of three, and each group becomes four characters: 152, with no
  // padding.
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string text = base64_decode(pubkey);
  ASSERT_EQ(text.size(), 114u) << text;
  // The first line has 40 characters of prefix, 16 hex digits of key id and a newline, 57 in all.
  const std::string comment = text.substr(0, 57);
  const std::string record_line = text.substr(57);
  const std::string prefix = "untrusted comment: minisign public key: ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  ASSERT_EQ(comment.back(), '\n');
  ASSERT_EQ(record_line.size(), 57u);
  ASSERT_EQ(record_line.back(), '\n');
  const std::string key_id = comment.substr(prefix.size(), 16);
  EXPECT_EQ(key_id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << key_id;

  // Without its newline the second line has 56 characters, which decode to 42 bytes: 2 for the
  // algorithm, 8 for the key id and 32 for the public key.
  const std::string record = base64_decode(record_line.substr(0, 56));
  ASSERT_EQ(record.size(), 42u);
  EXPECT_EQ(record.substr(0, 2), "Ed");
  // The comment names the key id as a little-endian number in hex.
  std::string id_hex;
  // Bytes 2 to 9 hold the id with the lowest byte first, so walking down from 9 gives the digits
  // in reading order.
  for (int i = 9; i >= 2; --i) {
    char b[3];
    // The cast keeps bytes of 0x80 and above from being sign-extended to eight hex digits where
    // char is signed.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(record[i]));
    id_hex += b;
  }
  EXPECT_EQ(id_hex, key_id);
  unsigned char curve[crypto_scalarmult_curve25519_BYTES];
  // The key starts at byte 10, after algorithm and id. The conversion is used for its return
  // value, which is nonzero when the bytes are no acceptable point; the converted key is not
  // needed.
  EXPECT_EQ(crypto_sign_ed25519_pk_to_curve25519(curve, reinterpret_cast<const unsigned char*>(record.data()) + 10), 0)
      << "a valid Ed25519 point";
}

TEST(AppConfig, DefaultIconIsARoundedSquareInTheAccentColour) {
  const WindowIcon icon = default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const auto pixel = [&](int x, int y) {
    // Pixels are stored row by row with four bytes each, red, green, blue, alpha: (16, 1) starts
    // at (1 * 32 + 16) * 4 = 192.
    const std::uint8_t* p = &icon.rgba[static_cast<std::size_t>(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(16, 16), (std::array<int, 4>{0x00, 0x70, 0x3c, 255}));
  EXPECT_EQ(pixel(16, 1)[3], 255) << "edges are filled";
  EXPECT_EQ(pixel(0, 0)[3], 0) << "corners are cut away";
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(0, 16)[3], 0) << "a transparent border";
}

TEST(AppConfig, ContextBoxesTheAssetsAndTheAuthority) {
  const AppContext ctx = build_app_context(AssetStore(packed_assets()));
  EXPECT_EQ(ctx.package.name, "vanto");
  EXPECT_EQ(ctx.package.package_name, "vanto");
  EXPECT_EQ(ctx.package.version, "0.1.321");
  EXPECT_EQ(ctx.config.version, ctx.package.version);
  EXPECT_TRUE(ctx.assets.get("/index.html"));
  EXPECT_EQ(ctx.default_window_icon.rgba, default_window_icon().rgba);
  // An allow and a deny entry for each of the 56 application commands.
  EXPECT_EQ(ctx.permissions.app_manifest.permissions.size(), 112u);
  EXPECT_EQ(ctx.permissions.grants.size(), 65u);
  EXPECT_EQ(ctx.permissions.url_scope.size(), 4u);
}

}  // namespace
}  // namespace vanto
