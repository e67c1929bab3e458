/*
 * Decides which window may call which command and which URLs may be opened. One list of the
 * program's own commands feeds both the allow and deny manifest and the grant table, which is
 * computed at compile time. check_command_grant and check_open_url read only the constant grant
 * table and URL patterns, not the manifest, so calls need no set-up or order.
 * build_permission_authority bundles the manifest, grants and URL patterns for the application
 * context.
 */
#include "config/permissions.h"

#include <array>

namespace vanto {
namespace {

// The size is written out: an extra name fails to compile, but a missing one would leave an empty
// name at the end. A new command needs this count and the 65 of the grant table raised together,
// and goes to the main window unless make_grants excludes it.
constexpr std::array<std::string_view, 56> kAppCommands = {
    "cyrano_retry_bind",
    "cyrano_send",
    "cyrano_start",
    "cyrano_status",
    "cyrano_stop",
    "desktop_check_for_update",
    "desktop_install_update",
    "desktop_open_strip_window",
    "desktop_pending_update",
    "desktop_push_strip_pistes",
    "desktop_set_window_title",
    "local_server_ack_meta_ops",
    "local_server_push_pistes",
    "local_server_revoke_session",
    "local_server_rotate_codes",
    "local_server_set_permissions",
    "local_server_start",
    "local_server_status",
    "local_server_stop",
    "local_server_sync_meta",
    "local_server_toggle_display_public",
    "brq2_connect",
    "brq2_disconnect",
    "brq2_host",
    "brq2_publish",
    "brq2_replay_retained",
    "brq2_status",
    "skip_update",
    "stripview_get_pistes",
    "vault_cache_clear_prefix",
    "vault_cache_read",
    "vault_cache_write",
    "vault_clear_dead_letter_meta_ops",
    "vault_clear_mirror_dir",
    "vault_config_get",
    "vault_dead_letter_meta_op",
    "vault_delete_competition",
    "vault_export_backup_file",
    "vault_export_diagnostics",
    "vault_import_archive",
    "vault_list_dead_letter_meta_ops",
    "vault_list_snapshots",
    "vault_log_all",
    "vault_log_append",
    "vault_log_rename",
    "vault_pick_import_file",
    "vault_pick_mirror_dir",
    "vault_read_snapshot",
    "vault_retry_dead_letter_meta_ops",
    "vault_set_tournament_lock",
    "vault_set_unsynced_count",
    "vault_snapshot_now",
    "vault_status",
    "vault_sync_cursor_get",
    "vault_sync_cursor_set",
    "vault_sync_meta",
};

// These are window labels, compared exactly with the caller's label in check_command_grant.
constexpr std::string_view kMain[] = {"main"};
constexpr std::string_view kSplash[] = {"splash"};
constexpr std::string_view kStripview[] = {"stripview"};
constexpr std::string_view kMainAndSplash[] = {"main", "splash"};
constexpr std::string_view kAllWindows[] = {"main", "splash", "stripview"};

// The 65 entries are 54 of the 56 own commands for the main window, 5 plugin commands for it, and
// 6 single grants for the other windows or for several.
constexpr std::array<CommandGrant, 65> make_grants() {
  std::array<CommandGrant, 65> g{};
  std::size_t n = 0;
  // The main window may call every own command but the splash's and the strip view's.
  for (std::string_view c : kAppCommands) {
    if (c != "skip_update" && c != "stripview_get_pistes") g[n++] = {c, kMain};
  }
  for (std::string_view c : {"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
                             "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
    g[n++] = {c, kMain};
  }
  g[n++] = {"skip_update", kSplash};
  g[n++] = {"plugin:app|version", kSplash};
  g[n++] = {"stripview_get_pistes", kStripview};
  g[n++] = {"plugin:event|listen", kAllWindows};
  g[n++] = {"plugin:event|unlisten", kAllWindows};
  g[n++] = {"plugin:window|start_dragging", kMainAndSplash};
  // Evaluated at compile time, so a count that disagrees with the lists fails the build.
  if (n != g.size()) throw "grant table size";
  return g;
}

// Declaring this constexpr is what forces make_grants to run during the build and its size check
// to take effect.
constexpr std::array<CommandGrant, 65> kGrants = make_grants();

constexpr std::string_view kUrlScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Whole-text glob match where "*" stands for any text, "/" included.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Each star first matches nothing; on a mismatch the text position returns to just after the
  // latest star's start and that star takes one more character. Only the latest star needs
  // remembering, as it can absorb whatever an earlier one would have taken. Without a star the
  // first mismatch fails, and letters are compared exactly.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Turns "cyrano_send" into "cyrano-send", so its permissions are named "allow-cyrano-send" and
// "deny-cyrano-send". The command inside each permission keeps its underscores.
std::string permission_form(std::string_view command) {
  std::string s(command);
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

}  // namespace

std::span<const std::string_view> app_command_names() noexcept { return kAppCommands; }

PermissionManifest app_permission_manifest() {
  PermissionManifest m;
  // One allow and one deny entry per command, 112 in all, with every allow entry before the first
  // deny entry.
  m.permissions.reserve(2 * kAppCommands.size());
  for (std::string_view c : kAppCommands) {
    m.permissions.push_back({"allow-" + permission_form(c), {std::string(c)}, {}});
  }
  for (std::string_view c : kAppCommands) {
    m.permissions.push_back({"deny-" + permission_form(c), {}, {std::string(c)}});
  }
  return m;
}

std::span<const CommandGrant> command_grants() noexcept { return kGrants; }

std::span<const std::string_view> opener_url_scope() noexcept { return kUrlScope; }

PermissionAuthority build_permission_authority() {
  return PermissionAuthority{app_permission_manifest(), command_grants(), opener_url_scope()};
}

GrantCheck check_command_grant(std::string_view key, std::string_view window_label, bool is_local_page) {
  // A page that is not local is refused whatever its window label or command.
  if (is_local_page) {
    for (const CommandGrant& g : kGrants) {
      // The scan goes on after an entry whose windows do not match, so several entries for one
      // command would add up. An unknown command and a wrong window end in the same error.
      if (g.key != key) continue;
      for (std::string_view w : g.windows) {
        if (w == window_label) return {};
      }
    }
  }
  return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
}

GrantCheck check_open_url(std::string_view url) {
  for (std::string_view pattern : kUrlScope) {
    if (glob_match(pattern, url)) return {};
  }
  return std::unexpected("Not allowed to open url " + std::string(url));
}

}  // namespace vanto
