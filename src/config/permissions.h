// The command permission authority compiled into the program: which window
// may call which command through the command bridge, and which URLs the
// opener service may open. Nothing here is read from files; the webview
// host runs the checks before a call reaches the dispatcher.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vanto {

// The key under which the program's own manifest is stored.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// One permission of a manifest. In the program's manifest each names
// exactly one command in exactly one of the two lists.
struct CommandPermission {
  std::string identifier;            // "allow-vault-status", "deny-vault-status"
  std::vector<std::string> allowed;  // command names
  std::vector<std::string> denied;   // command names
};

// The permissions of one owner, in stored order; no sets, no default.
struct PermissionManifest {
  std::vector<CommandPermission> permissions;
};

// One callable command and the windows that may call it, from local pages
// only (pages the window loads from the application's own asset scheme).
struct CommandGrant {
  std::string_view key;                       // own command name, or "plugin:<service>|<command>"
  std::span<const std::string_view> windows;  // exact window labels
};

struct PermissionAuthority {
  PermissionManifest app_manifest;  // stored under kAppManifestKey
  std::span<const CommandGrant> grants;
  std::span<const std::string_view> url_scope;  // the opener's allowed URL patterns ("*" = any text)
};

// The program's 56 commands, in the manifest's order.
std::span<const std::string_view> app_command_names() noexcept;
// 112 permissions: every "allow-" one first, then every "deny-" one, each
// group in the order of app_command_names(); the identifier carries the
// command name with "_" written as "-".
PermissionManifest app_permission_manifest();
// The 65 resolved grants.
std::span<const CommandGrant> command_grants() noexcept;
// "mailto:*", "tel:*", "http://*", "https://*".
std::span<const std::string_view> opener_url_scope() noexcept;

PermissionAuthority build_permission_authority();

using GrantCheck = std::expected<void, std::string>;

// Whether window `window_label` may call command `key` (compared byte for
// byte) from its current page. Refused: "Command {key} not allowed by ACL",
// the key as the page sent it.
GrantCheck check_command_grant(std::string_view key, std::string_view window_label, bool is_local_page);

// The extra check of "plugin:opener|open_url": the URL must match a pattern
// of the scope. Refused: "Not allowed to open url " + url.
GrantCheck check_open_url(std::string_view url);

}  // namespace vanto
