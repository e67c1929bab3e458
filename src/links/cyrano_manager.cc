/*
 * Holds the listener's lifetime and stop logic and builds the status snapshot. Stopping ends the
 * listener's work at once, but its socket closes with the last shared pointer, which the receive
 * thread may still hold.
 */
#include "links/cyrano_manager.h"

#include <unistd.h>

namespace vanto {

CyranoListener::~CyranoListener() {
  if (fd >= 0) ::close(fd);
}

void CyranoListener::heard(std::string_view piste, std::string sender) {
  pisteSenders.with([&](CyranoPisteMap& pistes) {
    // Checked under the map's lock, which stop() takes after setting the
    // flag: no piste is left behind in a stopped listener's map.
    if (!stopRequested.load()) pistes[piste] = std::move(sender);
  });
}

void CyranoListener::stop() {
  stopRequested.store(true);
  pisteSenders.with([](CyranoPisteMap& pistes) { pistes.clear(); });
}

std::string to_json(const CyranoStatus& s) { return json::record_text(s); }

void stop_cyrano_listener(CyranoManager& manager) {
  // Emptying the slot under its lock gives the listener to one caller, even if two stops overlap.
  std::shared_ptr<CyranoListener> listener = manager.listener.with([](auto& l) { return std::exchange(l, nullptr); });
  if (listener) listener->stop();
  manager.problem.set(std::nullopt);
}

CyranoStatus snapshot_cyrano_status(const CyranoManager& manager) {
  return snapshot_cyrano_status(manager, list_lan_addresses);
}

CyranoStatus snapshot_cyrano_status(const CyranoManager& manager,
                                    const std::function<std::vector<LanAddress>()>& lan_addresses) {
  CyranoStatus s;
  // Read under one lock, so these three values describe the same listener.
  manager.listener.with([&](const std::shared_ptr<CyranoListener>& l) {
    s.listening = l != nullptr;
    s.port = l ? l->port : manager.port.load();
    s.knownPistes = l ? l->known_pistes() : 0;
  });
  s.problem = manager.problem.get();
  s.sendProblem = manager.sendProblem.get();
  s.lastError = manager.lastError.get();
  s.packetsReceived = manager.packetsReceived.load();
  // Called with no lock held, as listing may be slow; `lan_addresses` must be set.
  s.addresses = lan_addresses();
  return s;
}

}  // namespace vanto
