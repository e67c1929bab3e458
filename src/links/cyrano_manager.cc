#include "links/cyrano_manager.h"

namespace vanto {

std::string to_json(const CyranoStatus& s) { return json::record_text(s); }

void stop_cyrano_listener(CyranoManager& manager) {
  std::shared_ptr<CyranoListener> listener = manager.listener.with([](auto& l) { return std::exchange(l, nullptr); });
  if (listener) listener->stopRequested.store(true);
  manager.problem.set(std::nullopt);
}

CyranoStatus snapshot_cyrano_status(const CyranoManager& manager) {
  CyranoStatus s;
  manager.listener.with([&](const std::shared_ptr<CyranoListener>& l) {
    s.listening = l != nullptr;
    s.port = l ? l->port : manager.port.load();
    s.knownPistes = l ? l->known_pistes() : 0;
  });
  s.problem = manager.problem.get();
  s.sendProblem = manager.sendProblem.get();
  s.lastError = manager.lastError.get();
  s.packetsReceived = manager.packetsReceived.load();
  s.addresses = list_lan_addresses();
  return s;
}

}  // namespace vanto
