/*
 * Wires the program's managers together in one pass. The managers come first, then two independent
 * groups: the hosts, built only when there is an event receiver, and the window-system members,
 * built only when there is an app handle. The hosts share one emit function and one wake-lock
 * manager with the rest of the services. The surroundings are taken by value and moved from piece
 * by piece, so the order of the steps matters.
 */
#include "shell/program_services.h"

#include <optional>
#include <utility>
#include <vector>

#include "links/brq2_host.h"
#include "links/brq2_manager.h"
#include "links/cyrano_host.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "shell/app_handle.h"
#include "shell/menu_events.h"
#include "shell/shell_states.h"
#include "shell/single_instance.h"
#include "shell/tray_status.h"
#include "shell/update_install.h"
#include "shell/wake_lock.h"
#include "shell/window_state.h"
#include "vault/vault_setup.h"

namespace vanto {
namespace {

// Stands in for the LAN announcement under loopback_only: it completes with no advert and no
// addresses, so a caller has nothing to withdraw later.
asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>> announce_nothing(Runtime&,
                                                                                                      std::uint16_t,
                                                                                                      std::string) {
  co_return std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>();
}

}  // namespace

ProgramServices build_program_services(const std::filesystem::path& data_dir, bool recovered_from_crash,
                                       ProgramSurroundings surroundings) {
  ProgramServices s;
  s.vault = build_vault_manager(data_dir, recovered_from_crash);
  s.server = std::make_shared<LocalServerManager>();
  s.cyrano = std::make_shared<CyranoManager>(kCyranoDefaultPort);
  s.brq2 = std::make_shared<Brq2Manager>();
  s.wake_locks = std::make_shared<WakeLockManager>();

  if (surroundings.emit) {
    // The lambda holds its own shared pointer, so the wake-lock manager lives as long as any host
    // that can call it.
    auto set_wake_lock = [wake_locks = s.wake_locks](std::string_view reason, bool hold) {
      wake_locks->set_wake_lock(reason, hold);
    };
    auto lan_host = std::make_shared<LanServerHost>();
    lan_host->emit = surroundings.emit;
    lan_host->assets = std::move(surroundings.lan_assets);
    lan_host->set_wake_lock = set_wake_lock;
    auto cyrano_host = std::make_shared<CyranoHost>();
    cyrano_host->emit = surroundings.emit;
    cyrano_host->set_wake_lock = set_wake_lock;
    auto brq2_host = std::make_shared<Brq2Host>();
    // The last use of emit, hence the move; the two hosts above need copies, and a host added
    // below this line would receive a moved-from function.
    brq2_host->emit = std::move(surroundings.emit);
    brq2_host->set_wake_lock = set_wake_lock;
    // Changes only the hosts, so without an event receiver the flag has no effect. Each host loses
    // both its outside binding and its source of announcements or LAN addresses.
    if (surroundings.loopback_only) {
      lan_host->bind_address = {127, 0, 0, 1};
      lan_host->advertise = announce_nothing;
      cyrano_host->bind_address = {127, 0, 0, 1};
      cyrano_host->lan_addresses = [] { return std::vector<LanAddress>(); };
      brq2_host->bind_address = {127, 0, 0, 1};
      brq2_host->advertise = [](std::uint16_t) { return std::optional<mdns::MdnsAdvert>(); };
      brq2_host->lan_addresses = [] { return std::vector<LanAddress>(); };
    }
    s.lan_host = std::move(lan_host);
    s.cyrano_host = std::move(cyrano_host);
    s.brq2_host = std::move(brq2_host);
  }

  if (surroundings.app) {
    s.app = std::move(surroundings.app);
    // Both halves come from the same make call: the gate keeps the sender and the services keep
    // the receiver, so what is sent through the gate reaches the start-up task.
    auto [sender, receiver] = OneShot::make();
    s.update_gate = std::make_shared<UpdateGate>();
    s.update_gate->sender = std::move(sender);
    s.update_skipped = std::move(receiver);
    s.pending_update = std::make_shared<PendingUpdateState>();
    s.shutdown = std::make_shared<ShutdownGuard>();
    s.guard_answers = std::make_shared<GuardAnswerThreads>();
    s.strip_view = std::make_shared<StripViewCache>();
    s.tray = std::make_shared<TrayStatus>();
    // Built even when the installer is empty, so the member's presence does not show that updates
    // can be installed.
    s.installation = std::make_shared<UpdateInstallation>(std::move(surroundings.installer));
    // May be null, so code that reads it must test it even when the other members of this group
    // are set.
    s.updater = std::move(surroundings.updater);
  }
  return s;
}

}  // namespace vanto
