// Page commands that choose and clear the mirror folder (a USB drive or a
// share) that every snapshot is also copied to.
#pragma once

#include <memory>

#include "common/command_result.h"
#include "common/runtime.h"
#include "platform/dialogs.h"
#include "vault/vault_manager.h"

namespace vanto {

// Asks for a folder and sets it as the mirror (set_mirror_dir on the
// blocking pool, which snapshots every open competition into it before it
// answers). Replies the VaultConfig, or null on cancel. Errors: "Could not
// resolve backup folder: ...", set_mirror_dir's texts, "Mirror setup task
// failed: ...".
asio::awaitable<CommandResult> vault_pick_mirror_dir(Runtime& rt, GuiThread& gui, Dialogs& dialogs,
                                                     std::shared_ptr<VaultManager> vault);

// Clears the mirror setting; no snapshot is taken and the old folder is not
// touched. Replies the VaultConfig; error: "Could not save desktop config: ...".
CommandResult vault_clear_mirror_dir(VaultManager& vault);

}  // namespace vanto
