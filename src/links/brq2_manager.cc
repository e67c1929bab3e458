#include "links/brq2_manager.h"

namespace vanto {
std::string to_json(const Brq2Status& s) { return json::record_text(s); }

Brq2Status Brq2Manager::reported_status() const {
  std::lock_guard lock(mutex_);
  // With the embedded broker as the link, its connected devices replace `clients` here.
  return state_.status;
}

asio::awaitable<Brq2Status> prepare_brq2_status(Runtime& rt, const Brq2Manager& manager) {
  Brq2Status s = manager.reported_status();
  if (s.mode == "broker") s.addresses = co_await list_lan_addresses_job(rt);
  co_return s;
}

bool brq2_link_active(const Brq2State& state) {
  if (std::holds_alternative<Brq2Idle>(state.link)) return false;
  if (state.status.mode == "client") return state.status.state == "connected" || state.status.state == "connecting";
  return state.status.clientCount != 0;
}

void detach_current_link(Brq2State& state) {
  ++state.generation;
  // Topics are announced online only through a running link.
  state.onlineTopics.clear();
  state.link = Brq2Idle{};
}

}  // namespace vanto
