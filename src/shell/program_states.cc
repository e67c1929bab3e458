/*
 * Fills a state registry with four newly built managers, shared through the registry; only the
 * vault's depends on the arguments, the data folder and the crash flag.
 */
#include "shell/program_states.h"

#include "links/brq2_manager.h"
#include "links/cyrano_manager.h"
#include "local_server/local_server_manager.h"
#include "vault/vault_setup.h"

namespace vanto {

void register_program_states(StateRegistry& states, const std::filesystem::path& data_dir, bool recovered_from_crash) {
  states.manage(std::make_shared<CyranoManager>());
  states.manage(std::make_shared<LocalServerManager>());
  states.manage(std::make_shared<Brq2Manager>());
  states.manage(build_vault_manager(data_dir, recovered_from_crash));
}

}  // namespace vanto
