/*
 * Sets or clears the mirror folder through set_mirror_dir and replies the resulting config as
 * JSON. Picking awaits the dialog, turns the answer into a path and runs the setting on the
 * blocking pool; clearing runs on the calling thread.
 */
#include "vault/commands/mirror_commands.h"

#include "common/utf8.h"
#include "vault/commands/job_reply.h"
#include "vault/mirror.h"

namespace vanto {

// Jobs and dialog starters reach run_blocking and on_gui_thread as named
// closures moved in, never as temporaries (see job_reply.h).
asio::awaitable<CommandResult> vault_pick_mirror_dir(Runtime& rt, GuiThread& gui, Dialogs& dialogs,
                                                     std::shared_ptr<VaultManager> vault) {
  auto show = [&dialogs](DialogDone done) { dialogs.pick_folder(std::move(done)); };
  const DialogAnswer answer = co_await on_gui_thread<DialogAnswer>(gui, std::move(show));
  if (!answer) co_return null_result();
  auto path = location_to_path(*answer);
  if (!path) co_return std::unexpected("Could not resolve backup folder: " + path.error());
  // The job holds its own shared_ptr to the manager and its own folder string, so neither depends
  // on the coroutine while the pool runs it.
  auto set = [vault, folder = utf8::repair(path->string())] { return set_mirror_dir(*vault, folder); };
  auto job = co_await rt.run_blocking(std::move(set));
  co_return job_reply(std::move(job), "Mirror setup", [](const VaultConfig& c) { return to_json(c); });
}

CommandResult vault_clear_mirror_dir(VaultManager& vault) {
  auto config = set_mirror_dir(vault, std::nullopt);
  if (!config) return std::unexpected(std::move(config.error()));
  return to_json(*config);
}

}  // namespace vanto
