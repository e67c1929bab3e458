/*
 * Runs the same snapshot pass under three reasons; only the manual run passes false, so unchanged
 * competitions are archived too.
 */
#include "vault/snapshot_jobs.h"

#include "vault/snapshots.h"

namespace vanto {

void run_auto_snapshot(VaultManager& manager) { snapshot_open_competitions(manager, "auto", true); }

void run_pre_update_snapshot(VaultManager& manager) { snapshot_open_competitions(manager, "pre-update", true); }

void run_manual_snapshot(VaultManager& manager) { snapshot_open_competitions(manager, "manual", false); }

}  // namespace vanto
