// The table of the page's commands: for each, the inputs it reads, in
// order, and its body. Commands of subsystems this build does not have yet
// read their arguments and then answer that their state is not managed.
#include "common/json/value.h"
#include "links/brq2_commands.h"
#include "links/brq2_manager.h"
#include "links/cyrano_commands.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_server_start.h"
#include "local_server/lan_server_stop.h"
#include "local_server/lan_streams.h"
#include "local_server/local_server_manager.h"
#include "local_server/local_server_status.h"
#include "local_server/metadata_commands.h"
#include "local_server/permission_commands.h"
#include "local_server/session_commands.h"
#include "shell/command_binding.h"
#include "shell/diagnostics.h"
#include "shell/strip_view.h"
#include "shell/update_checks.h"
#include "shell/update_install.h"
#include "shell/wake_lock.h"
#include "vault/backup_archive.h"
#include "vault/commands/backup_commands.h"
#include "vault/commands/config_commands.h"
#include "vault/commands/log_commands.h"
#include "vault/commands/meta_commands.h"
#include "vault/commands/mirror_commands.h"
#include "vault/commands/snapshot_commands.h"
#include "vault/commands/sync_commands.h"
#include "vault/competition_meta.h"
#include "vault/permissions.h"
#include "vault/vault_manager.h"

namespace vanto {
namespace {

using S = std::string;

using P = ProgramServices;

// A Ref input gives the body a plain T& and keeps no share of the service once it is read; the
// pointer in ProgramServices keeps it alive. That fits synchronous bodies, which finish before the
// handler returns. Asynchronous commands take the Shared form instead.
const Ref kVault{&P::vault, "vault"};
// The body gets its own shared_ptr, so the vault stays alive while a task is suspended. Member and
// field name match kVault, so a missing vault gives the same error text in both forms.
const Shared kVaultShared{&P::vault, "vault"};
const Ref kServer{&P::server, "server"};
// Keys are compared exactly, so a call that sends `competitionid` is told that `competitionId` is
// missing. Inputs hold string_views and are copied into the stored handlers, so keys and field
// names must live as long as the table, as literals do.
const Arg<S> kCompetitionId{"competitionId"};
const Shared kServerShared{&P::server, "server"};
// The member pointer picks the service; the quoted name only goes into the error. Without a LAN
// host the caller reads that state is not managed for field `host`.
const Shared kLanHost{&P::lan_host, "host"};
const Shared kWakeLocks{&P::wake_locks, "wakeLocks"};
const Shared kApp{&P::app, "app"};

// The program's LAN host with the wake-lock reason set bound in.
LanServerHost lan_host(const LanServerHost& host, std::shared_ptr<WakeLockManager> wake_locks) {
  // Works on a copy, so the program's shared host is left unchanged and concurrent start and stop
  // calls do not write to one object.
  LanServerHost bound = host;
  // Replaces whatever callback the host carried. The closure owns a share of the manager, so it
  // stays usable for as long as a copy of the host is kept, even after the command has been
  // answered.
  bound.set_wake_lock = [wake_locks](std::string_view reason, bool hold) { wake_locks->set_wake_lock(reason, hold); };
  return bound;
}

// Maps command names to handlers. The keys are string_views, so a name must outlive the table, and
// a name assigned twice keeps the later handler. The values read are unpacked straight into the
// body, so inputs and parameters must agree in order as well as type: two swapped string inputs
// still compile and arrive crossed.
CommandTable build_table() {
  CommandTable t;

  // ---- vault: metadata and permissions ----
  t["vault_sync_meta"] = sync_command(vault_sync_meta, kVault, kCompetitionId, Arg<VantoBackupMeta>{"meta"});
  // `captainPermissions` may be missing or null, and both arrive as an empty optional. A value
  // that is present but does not decode still fails the call; it does not count as absent.
  t["local_server_set_permissions"] =
      sync_command(local_server_set_permissions, kServer, kCompetitionId, Arg<RefereePermissions>{"permissions"},
                   Opt<CaptainPermissions>{"captainPermissions"});

  // ---- vault: sync state ----
  t["vault_sync_cursor_get"] = sync_command(vault_sync_cursor_get, kVault, kCompetitionId);
  // Both the cursor and the id list are required, so a call cannot send one and leave out the
  // other.
  t["vault_sync_cursor_set"] = sync_command(vault_sync_cursor_set, kVault, kCompetitionId,
                                            Arg<std::uint64_t>{"cloudRead"}, Arg<std::vector<S>>{"uploadedIds"});
  t["vault_set_unsynced_count"] =
      sync_command(vault_set_unsynced_count, kVault, kCompetitionId, Arg<std::uint64_t>{"count"});
  t["vault_dead_letter_meta_op"] =
      sync_command(vault_dead_letter_meta_op, kVault, kCompetitionId, Arg<PendingMetaOp>{"op"}, Arg<S>{"reason"});
  t["vault_list_dead_letter_meta_ops"] = sync_command(vault_list_dead_letter_meta_ops, kVault, kCompetitionId);
  // The vault is read before the server, so when both are missing the error names `vault`.
  t["vault_retry_dead_letter_meta_ops"] =
      sync_command(vault_retry_dead_letter_meta_ops, kVault, kServer, kCompetitionId);
  t["vault_clear_dead_letter_meta_ops"] = sync_command(vault_clear_dead_letter_meta_ops, kVault, kCompetitionId);

  // ---- vault: configuration and offline cache ----
  t["vault_config_get"] = sync_command(vault_config_get, kVault);
  t["vault_set_tournament_lock"] = sync_command(vault_set_tournament_lock, kVault, Arg<bool>{"locked"});
  t["vault_cache_read"] = sync_command(vault_cache_read, kVault, Arg<S>{"key"});
  t["vault_cache_write"] = sync_command(vault_cache_write, kVault, Arg<S>{"key"}, Arg<S>{"value"});
  // EnvInput supplies the whole CommandEnv, so a lambda picks out the runtime the function wants.
  // The lambda is no coroutine itself: it returns the awaitable and its own parameters are then
  // destroyed, so whatever the task needs later must have been moved into that awaitable. The
  // other wrappers of this shape follow the same rule.
  t["vault_cache_clear_prefix"] =
      async_command([](const CommandEnv& env, std::shared_ptr<VaultManager> vault,
                       S prefix) { return vault_cache_clear_prefix(env.runtime, std::move(vault), std::move(prefix)); },
                    EnvInput{}, kVaultShared, Arg<S>{"prefix"});

  // ---- vault: snapshots ----
  t["vault_snapshot_now"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<VaultManager> vault, S id, S reason) {
        // The two strings are matched by position alone: kCompetitionId fills `id` and the
        // `reason` key fills `reason`. Change the input list and the parameter list together.
        return vault_snapshot_now(env.runtime, std::move(vault), std::move(id), std::move(reason));
      },
      EnvInput{}, kVaultShared, kCompetitionId, Arg<S>{"reason"});
  t["vault_list_snapshots"] = sync_command(vault_list_snapshots, kVault, kCompetitionId);
  t["vault_read_snapshot"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<VaultManager> vault, S id, S filename) {
        return vault_read_snapshot(env.runtime, std::move(vault), std::move(id), std::move(filename));
      },
      EnvInput{}, kVaultShared, kCompetitionId, Arg<S>{"filename"});

  // ---- vault: backups, mirror and diagnostics ----
  t["vault_export_backup_file"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<VaultManager> vault, S id, S suggested) {
        // The runtime, GUI thread and dialogs are references held by the CommandEnv, and
        // run_async_command keeps only a pointer to that. The CommandEnv and what it refers to
        // must therefore outlive the task, including any time spent waiting on the user.
        return vault_export_backup_file(env.runtime, env.gui, env.dialogs, std::move(vault), std::move(id),
                                        std::move(suggested));
      },
      EnvInput{}, kVaultShared, kCompetitionId, Arg<S>{"suggestedName"});
  // Reading EnvInput cannot fail, so this body is reached whatever the arguments hold and
  // whichever services are absent.
  t["vault_pick_import_file"] = async_command(
      [](const CommandEnv& env) { return vault_pick_import_file(env.runtime, env.gui, env.dialogs); }, EnvInput{});
  // The archive is decoded as one value while the inputs are read, so one that its reader rejects
  // ends the call before vault_import_archive is given the vault.
  t["vault_import_archive"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<VaultManager> vault, VantoBackupArchive archive) {
        return vault_import_archive(env.runtime, std::move(vault), std::move(archive));
      },
      EnvInput{}, kVaultShared, Arg<VantoBackupArchive>{"archive"});
  t["vault_pick_mirror_dir"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<VaultManager> vault) {
        return vault_pick_mirror_dir(env.runtime, env.gui, env.dialogs, std::move(vault));
      },
      EnvInput{}, kVaultShared);
  // Unlike picking the directory, this takes neither dialogs nor runtime, so it can be answered
  // within the handler.
  t["vault_clear_mirror_dir"] = sync_command(vault_clear_mirror_dir, kVault);
  // The export needs all four services. The first one missing, in the order vault, cyrano, brq2,
  // server, fails the call; no partial export is made. The Cyrano manager is called `cyrano` in
  // this error but `cyranoManager` in the link commands below.
  t["vault_export_diagnostics"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<VaultManager> vault, std::shared_ptr<CyranoManager> cyrano,
         std::shared_ptr<Brq2Manager> brq2, std::shared_ptr<LocalServerManager> server) {
        return vault_export_diagnostics(env.runtime, env.gui, env.dialogs, std::move(vault), std::move(cyrano),
                                        std::move(brq2), std::move(server));
      },
      EnvInput{}, kVaultShared, Shared{&P::cyrano, "cyrano"}, Shared{&P::brq2, "brq2"}, kServerShared);

  // ---- vault: status, log and competitions ----
  t["vault_status"] = sync_command(vault_status, kVault, kCompetitionId);
  t["vault_log_all"] = sync_command(vault_log_all, kVault, kCompetitionId);
  t["vault_log_append"] =
      sync_command(vault_log_append, kVault, kServer, kCompetitionId, Arg<std::vector<Entry>>{"entries"});
  // Swapping the two prefix inputs would still compile and would exchange the prefixes.
  t["vault_log_rename"] =
      sync_command(vault_log_rename, kVault, kServer, kCompetitionId, Arg<S>{"fromPrefix"}, Arg<S>{"toPrefix"});
  t["vault_delete_competition"] = sync_command(vault_delete_competition, kVault, kServer, kCompetitionId);

  // ---- desktop shell (not in this build yet) ----
  t["desktop_check_for_update"] =
      async_command([](std::shared_ptr<AppHandle> app) { return desktop_check_for_update(std::move(app)); }, kApp);
  // T is deduced from the member pointer through the guide for Ref, so the service type need not
  // be written out.
  t["desktop_pending_update"] = sync_command(desktop_pending_update, Ref{&P::pending_update, "pending"});
  t["skip_update"] = sync_command(skip_update, Ref{&P::update_gate, "gate"});
  // A synchronous body runs on the thread that calls the handler. Window operations on AppHandle
  // need the GUI thread, so turning this into a task would also require posting them through
  // gui().
  t["desktop_open_strip_window"] =
      sync_command(desktop_open_strip_window, Ref{&P::app, "app"}, Arg<S>{"url"}, Arg<S>{"title"});
  // `pistes` is read as a general json::Value, not a record, so judging its shape is left to the
  // body. The key itself must still be present.
  t["desktop_push_strip_pistes"] =
      sync_command(desktop_push_strip_pistes, Ref{&P::app, "app"}, Ref{&P::strip_view, "cache"}, kCompetitionId,
                   Arg<S>{"title"}, Arg<json::Value>{"pistes"});
  // The calling window is checked before the title is read.
  t["desktop_set_window_title"] = [](const CommandEnv& env, CommandCall&& call) {
    // Written out by hand because the window check falls between two inputs, where read_inputs has
    // no place for it. The order decides the answer: a call from something other than a webview
    // window that also lacks a title gets kNotAWebviewWindow, not the missing-key error.
    Invocation in = invocation_of(env, call);
    // The inner lambda lets every early return end at the single resolve below, so no error path
    // can forget to answer the call.
    CommandResult result = [&]() -> CommandResult {
      auto app = in.state(&P::app, "app");
      if (!app) return std::unexpected(app.error());
      if (!is_webview_window(**app, call.window)) return std::unexpected(std::string(kNotAWebviewWindow));
      auto title = in.required<S>("title");
      if (!title) return std::unexpected(title.error());
      return desktop_set_window_title(**app, call.window, std::move(*title));
    }();
    call.resolve(std::move(result));
  };
  // Given the same strip_view service as desktop_push_strip_pistes; both report its absence under
  // the field name `cache`.
  t["stripview_get_pistes"] = sync_command(stripview_get_pistes, Ref{&P::strip_view, "cache"}, kCompetitionId);
  t["desktop_install_update"] = async_command(
      [](std::shared_ptr<VaultManager> vault, std::shared_ptr<AppHandle> app,
         std::shared_ptr<UpdateInstallation> installation) {
        // The inputs are read as vault, app, installer, which settles the service named when
        // several are missing. The function takes the app first, so the order changes here.
        return desktop_install_update(std::move(app), std::move(vault), std::move(installation));
      },
      kVaultShared, kApp, Shared{&P::installation, "installer"});

  // ---- LAN server ----
  t["local_server_start"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<LanServerHost> host, std::shared_ptr<LocalServerManager> server,
         std::shared_ptr<VaultManager> vault, std::shared_ptr<WakeLockManager> wake_locks, StartArgs args) {
        // lan_host copies the host at once, so the task keeps the bound copy and not this pointer.
        // The settings sit under a single key, as in {"args": {...}}, and are read last: a missing
        // wake-lock manager is reported before settings that do not decode.
        return local_server_start(env.runtime, lan_host(*host, std::move(wake_locks)), std::move(server),
                                  std::move(vault), std::move(args));
      },
      EnvInput{}, kLanHost, kServerShared, kVaultShared, kWakeLocks, Arg<StartArgs>{"args"});
  // Stopping needs the wake-lock manager as much as starting does; without it the call fails
  // before the server is asked to stop. Each call binds a fresh host copy, so what start and stop
  // have in common is the manager behind the callback, not the host object.
  t["local_server_stop"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<LanServerHost> host, std::shared_ptr<LocalServerManager> server,
         std::shared_ptr<VaultManager> vault, std::shared_ptr<WakeLockManager> wake_locks) {
        return local_server_stop(env.runtime, lan_host(*host, std::move(wake_locks)), std::move(server),
                                 std::move(vault));
      },
      EnvInput{}, kLanHost, kServerShared, kVaultShared, kWakeLocks);
  t["local_server_status"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<LocalServerManager> server) {
        return local_server_status(env.runtime, std::move(server));
      },
      EnvInput{}, kServerShared);
  t["local_server_rotate_codes"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<LocalServerManager> server, std::optional<S> role,
         std::optional<S> officialId) {
        // Missing and null both arrive as empty optionals and are passed on unchanged, so the
        // callee has four cases to tell apart: neither value, only the role, only the official, or
        // both.
        return local_server_rotate_codes(env.runtime, std::move(server), std::move(role), std::move(officialId));
      },
      EnvInput{}, kServerShared, Opt<S>{"role"}, Opt<S>{"officialId"});
  t["local_server_revoke_session"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<LocalServerManager> server, S peerId) {
        return local_server_revoke_session(env.runtime, std::move(server), std::move(peerId));
      },
      EnvInput{}, kServerShared, Arg<S>{"peerId"});
  t["local_server_toggle_display_public"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<LocalServerManager> server, bool isPublic) {
        // The JSON key is `public`, which is a C++ keyword, so the parameter needs another name.
        return local_server_toggle_display_public(env.runtime, std::move(server), isPublic);
      },
      EnvInput{}, kServerShared, Arg<bool>{"public"});
  // Uses the same keys as vault_sync_meta, but `meta` is decoded as LocalServerMeta here and as
  // VantoBackupMeta there, so a change to one payload type does not carry over to the other.
  t["local_server_sync_meta"] =
      sync_command(local_server_sync_meta, kServer, kCompetitionId, Arg<LocalServerMeta>{"meta"});
  // Has the same keys as desktop_push_strip_pistes but is given only the server, not the app or
  // the strip-view cache.
  t["local_server_push_pistes"] =
      sync_command(local_server_push_pistes, kServer, kCompetitionId, Arg<S>{"title"}, Arg<json::Value>{"pistes"});
  t["local_server_ack_meta_ops"] =
      sync_command(local_server_ack_meta_ops, kServer, kCompetitionId, Arg<std::vector<S>>{"ids"});

  // ---- scoring-apparatus links ----
  // The host is bound by the program only, so no test driver binds a real socket by accident.
  const Shared cyrano_host{&P::cyrano_host, "cyrano"};
  // Read after the host in the commands below, so with both missing the error names `cyrano`,
  // which there means the host. These local inputs are copied into each handler and need not
  // outlive this function.
  const Shared cyrano{&P::cyrano, "cyranoManager"};
  t["cyrano_status"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<CyranoHost> host, std::shared_ptr<CyranoManager> manager) {
        return cyrano_status(env.runtime, std::move(host), std::move(manager));
      },
      EnvInput{}, cyrano_host, cyrano);
  // The port is read before the services, so a port that does not decode is reported even when no
  // host is bound. Missing or null gives an empty optional, and cyrano_start decides what that
  // means.
  t["cyrano_start"] = async_command(
      [](const CommandEnv& env, std::optional<std::uint16_t> port, std::shared_ptr<CyranoHost> host,
         std::shared_ptr<CyranoManager> manager) {
        return cyrano_start(env.runtime, std::move(host), std::move(manager), port);
      },
      EnvInput{}, Opt<std::uint16_t>{"port"}, cyrano_host, cyrano);
  t["cyrano_retry_bind"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<CyranoHost> host, std::shared_ptr<CyranoManager> manager) {
        return cyrano_retry_bind(env.runtime, std::move(host), std::move(manager));
      },
      EnvInput{}, cyrano_host, cyrano);
  t["cyrano_stop"] = async_command(
      [](const CommandEnv& env, std::shared_ptr<CyranoHost> host, std::shared_ptr<CyranoManager> manager) {
        return cyrano_stop(env.runtime, std::move(host), std::move(manager));
      },
      EnvInput{}, cyrano_host, cyrano);
  // Here the arguments come before the services: a call without `piste` gets the missing-key error
  // even when no link is available.
  t["cyrano_send"] = sync_command(
      [](S piste, S text, std::shared_ptr<CyranoHost> host, std::shared_ptr<CyranoManager> manager) {
        // The pointers need no null test, because Invocation::state has already ended the call if
        // either was empty.
        return cyrano_send_command(*host, *manager, piste, text);
      },
      Arg<S>{"piste"}, Arg<S>{"text"}, cyrano_host, cyrano);
  const Shared brq2_host{&P::brq2_host, "brq2Host"};
  const Shared brq2{&P::brq2, "brq2"};
  // Awaits a link task and turns its status into the text a CommandResult carries. The task is
  // taken by value so that it lives in the coroutine frame. The lambda captures nothing; a capture
  // would tie the running coroutine to the lifetime of the closure object.
  auto status_text = [](asio::awaitable<Brq2Status> task) -> asio::awaitable<CommandResult> {
    // There is no error branch: a returned status is a successful answer, whatever it says. An
    // exception passes through to run_async_command, which answers with text such as `Command
    // brq2_connect failed: ` and the reason.
    co_return to_json(co_await std::move(task));
  };
  t["brq2_status"] = async_command(
      [status_text](const CommandEnv& env, Brq2HostPtr host, Brq2ManagerPtr manager) {
        return status_text(vanto::brq2_status(env.runtime, std::move(host), std::move(manager)));
      },
      EnvInput{}, brq2_host, brq2);
  t["brq2_host"] = async_command(
      [status_text](const CommandEnv& env, std::optional<std::uint16_t> port, std::optional<S> username,
                    std::optional<S> password, Brq2HostPtr host, Brq2ManagerPtr manager) {
        // The `vanto::` prefix is required, since plain `brq2_host` would name the local input
        // declared above and not the function.
        return status_text(vanto::brq2_host(env.runtime, std::move(host), std::move(manager), port, std::move(username),
                                            std::move(password)));
      },
      EnvInput{}, Opt<std::uint16_t>{"port"}, Opt<S>{"username"}, Opt<S>{"password"}, brq2_host, brq2);
  t["brq2_connect"] = async_command(
      [status_text](const CommandEnv& env, std::optional<S> broker, std::optional<std::uint16_t> port,
                    std::optional<S> username, std::optional<S> password, Brq2HostPtr host, Brq2ManagerPtr manager) {
        // The JSON key for `broker` is `host`, a name already taken here by the Brq2Host pointer.
        // Errors about this argument therefore speak of `host`.
        return status_text(vanto::brq2_connect(env.runtime, std::move(host), std::move(manager), std::move(broker),
                                               port, std::move(username), std::move(password)));
      },
      EnvInput{}, Opt<S>{"host"}, Opt<std::uint16_t>{"port"}, Opt<S>{"username"}, Opt<S>{"password"}, brq2_host, brq2);
  t["brq2_disconnect"] = async_command(
      [status_text](const CommandEnv& env, Brq2HostPtr host, Brq2ManagerPtr manager) {
        return status_text(vanto::brq2_disconnect(env.runtime, std::move(host), std::move(manager)));
      },
      EnvInput{}, brq2_host, brq2);
  // No defaults are filled in here: a missing or null `qos` or `retain` reaches brq2_publish as an
  // empty optional.
  t["brq2_publish"] = sync_command(
      [](S topic, S payload, std::optional<std::uint8_t> qos, std::optional<bool> retain,
         Brq2ManagerPtr manager) -> CommandResult {
        auto published = vanto::brq2_publish(*manager, topic, payload, qos, retain);
        // Only the error is carried over. On success whatever the call returned is dropped and the
        // page gets the null result.
        if (!published) return std::unexpected(std::move(published.error()));
        return null_result();
      },
      Arg<S>{"topic"}, Arg<S>{"payload"}, Opt<std::uint8_t>{"qos"}, Opt<bool>{"retain"}, brq2);
  // The replayed value is JSON and not yet text, so value_text serializes it for the
  // CommandResult.
  t["brq2_replay_retained"] = sync_command(
      [](Brq2ManagerPtr manager) -> CommandResult { return json::value_text(vanto::brq2_replay_retained(*manager)); },
      brq2);
  return t;
}

}  // namespace

const CommandTable& command_table() {
  // Built on the first call. C++ makes the initialization of a local static thread-safe, so
  // threads that arrive together wait for one build and then share the table. It is const from
  // then on, and the returned reference stays valid until static objects are destroyed at exit.
  static const CommandTable table = build_table();
  return table;
}

}  // namespace vanto
