#include "links/brq2_manager.h"

namespace vanto {
namespace {

void optional_member(json::Writer& w, std::string_view key, const std::optional<std::string>& s) {
  w.key(key);
  w.optional_string(s);
}

}  // namespace

void write_json(json::Writer& w, const Brq2ClientInfo& c) {
  w.begin_object();
  w.key("connId");
  w.unsigned_integer(c.connId);
  w.key("clientId");
  w.string(c.clientId);
  w.key("ip");
  w.string(c.ip);
  optional_member(w, "piste", c.piste);
  optional_member(w, "device", c.device);
  optional_member(w, "fwVersion", c.fwVersion);
  w.key("connectedAtMs");
  w.unsigned_integer(c.connectedAtMs);
  w.key("lastSeenMs");
  w.unsigned_integer(c.lastSeenMs);
  w.end_object();
}

void write_json(json::Writer& w, const Brq2Status& s) {
  w.begin_object();
  w.key("mode");
  w.string(s.mode);
  w.key("state");
  w.string(s.state);
  w.key("host");
  w.string(s.host);
  w.key("port");
  w.unsigned_integer(s.port);
  w.key("addresses");
  write_lan_addresses(w, s.addresses);
  optional_member(w, "mdnsHost", s.mdnsHost);
  w.key("clientCount");
  w.unsigned_integer(s.clientCount);
  w.key("clients");
  w.begin_array();
  for (const Brq2ClientInfo& c : s.clients) write_json(w, c);
  w.end_array();
  optional_member(w, "problem", s.problem);
  w.end_object();
}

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
