/*
 * Checks which commands a window may call and which URLs it may open. The command names are the
 * common base: the manifest derives an allow and a deny entry from each, and the grants must cover
 * them all and add those for host services. check_command_grant and check_open_url are then run
 * against tables of accepted and refused calls, including the exact error text.
 */
#include "config/permissions.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(Grants, ManifestHasOneAllowThenOneDenyPerCommand) {
  const auto names = app_command_names();
  ASSERT_EQ(names.size(), 56u);
  // A set drops repeats, so an equal size means the names are unique.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 56u);
  const PermissionManifest m = app_permission_manifest();
  ASSERT_EQ(m.permissions.size(), 112u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Identifiers use hyphens while the command lists keep underscores: cyrano_retry_bind gives
    // allow-cyrano-retry-bind, which allows "cyrano_retry_bind".
    std::string form(names[i]);
    std::replace(form.begin(), form.end(), '_', '-');
    const CommandPermission& allow = m.permissions[i];
    // The allow entries fill indexes 0 to 55 and the deny entries 56 to 111, both in the order of
    // the names.
    const CommandPermission& deny = m.permissions[56 + i];
    EXPECT_EQ(allow.identifier, "allow-" + form);
    EXPECT_EQ(allow.allowed, std::vector<std::string>{std::string(names[i])});
    EXPECT_TRUE(allow.denied.empty());
    EXPECT_EQ(deny.identifier, "deny-" + form);
    EXPECT_TRUE(deny.allowed.empty());
    EXPECT_EQ(deny.denied, std::vector<std::string>{std::string(names[i])});
  }
  EXPECT_EQ(m.permissions.front().identifier, "allow-cyrano-retry-bind");
  EXPECT_EQ(m.permissions[55].identifier, "allow-vault-sync-meta");
  EXPECT_EQ(m.permissions[56].identifier, "deny-cyrano-retry-bind");
}

TEST(Grants, EveryOwnCommandIsGrantedOnce) {
  const auto grants = command_grants();
  ASSERT_EQ(grants.size(), 65u);
  std::set<std::string_view> keys;
  for (const CommandGrant& g : grants) {
    // insert() reports false for a key already present, which exposes a command granted twice.
    EXPECT_TRUE(keys.insert(g.key).second) << g.key;
    EXPECT_FALSE(g.windows.empty()) << g.key;
  }
  for (std::string_view c : app_command_names()) EXPECT_TRUE(keys.contains(c)) << c;
  // The loop above shows that the application's own commands are all among the keys, so the
  // difference counts exactly the others: 65 - 56 = 9.
  EXPECT_EQ(keys.size() - app_command_names().size(), 9u) << "host-service grants";
}

TEST(Grants, CallsPassOnlyFromTheirWindowsAndLocalPages) {
  struct Case {
    std::string_view key, window;
    bool local;
    bool allowed;
  };
  // A call passes when the key is granted, the window is on that grant's list and the page is
  // local; failing one of these is enough for refusal. Keys and window labels match exactly, so a
  // capital, a trailing space or a hyphen for an underscore is refused. Events can be listened to
  // from stripview, but emit is refused from the three windows tried.
  const Case cases[] = {
      {"skip_update", "main", true, false},
      {"skip_update", "splash", true, true},
      {"stripview_get_pistes", "stripview", true, true},
      {"stripview_get_pistes", "main", true, false},
      {"vault_status", "stripview", true, false},
      {"vault_status", "splash", true, false},
      {"vault_status", "main", true, true},
      {"vault_status", "main", false, false},  // a foreign page in the main window
      {"skip_update", "splash", false, false},
      {"Vault_status", "main", true, false},
      {"vault_status ", "main", true, false},
      {"vault-status", "main", true, false},
      {"vault_status", "Main", true, false},
      {"vault_status", "other", true, false},
      {"plugin:event|emit", "main", true, false},
      {"plugin:event|emit", "splash", true, false},
      {"plugin:event|emit", "stripview", true, false},
      {"plugin:event|listen", "stripview", true, true},
      {"plugin:event|unlisten", "splash", true, true},
      {"plugin:window|start_dragging", "splash", true, true},
      {"plugin:window|start_dragging", "stripview", true, false},
      {"plugin:app|version", "splash", true, true},
      {"plugin:app|version", "main", true, false},
      {"plugin:dialog|save", "main", true, true},
      {"plugin:dialog|save", "splash", true, false},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|reveal_item_in_dir", "stripview", true, false},
      {"plugin:updater|check", "main", true, false},
  };
  for (const Case& c : cases) {
    const GrantCheck r = check_command_grant(c.key, c.window, c.local);
    EXPECT_EQ(r.has_value(), c.allowed) << c.key << " from " << c.window << (c.local ? "" : " (foreign page)");
    if (!r) {
      // The message is the same whether the key, the window or the origin was the cause.
      EXPECT_EQ(r.error(), "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST(Grants, OpenerScopeAdmitsMailPhoneAndWebUrlsOnly) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // The scheme decides, and the text is not trimmed first: a leading space is enough to refuse an
  // https address. Plain http is admitted, also with a numeric host and a port.
  const Case cases[] = {
      {"mailto:desk@club.example", true},
      {"tel:+441234567", true},
      {"http://192.168.1.20:50180/join", true},
      {"https://vanto.example/a/b?c=d#e", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://files.example/x", false},
      {" https://vanto.example", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const GrantCheck r = check_open_url(c.url);
    EXPECT_EQ(r.has_value(), c.allowed) << c.url;
    if (!r) {
      EXPECT_EQ(r.error(), "Not allowed to open url " + std::string(c.url));
    }
  }
}

}  // namespace
}  // namespace vanto
