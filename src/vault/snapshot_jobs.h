// The snapshot runs that other parts of the program start: the timer, the
// update installer and the tray's "Backup Now". Each is a blocking job; a
// competition that fails is logged and the run goes on.
#pragma once

#include "vault/vault_manager.h"

namespace vanto {

void run_auto_snapshot(VaultManager& manager);        // "auto", changed competitions only
void run_pre_update_snapshot(VaultManager& manager);  // "pre-update", changed competitions only
void run_manual_snapshot(VaultManager& manager);      // "manual", every open competition

}  // namespace vanto
