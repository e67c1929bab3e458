// The managed states the program registers before any command runs.
#pragma once

#include <filesystem>

#include "shell/state_registry.h"

namespace vanto {

// Builds and registers the managers that exist in this build, the vault
// set up on `data_dir` (see build_vault_manager).
void register_program_states(StateRegistry& states, const std::filesystem::path& data_dir, bool recovered_from_crash);

}  // namespace vanto
