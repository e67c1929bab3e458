/*
 * Learns about connected devices from their traffic and advertises the broker over mDNS. Each
 * activity report is first reduced to facts without a lock, then compared with the session under a
 * shared lock, and only a real change takes the exclusive lock. Snapshots copy the sessions under
 * the shared lock and sort the copies afterwards. The advert functions build and publish a service
 * description, with coroutine wrappers that move the blocking work to the runtime's pool.
 */
#include "links/mqtt/device_table.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "common/json/document.h"
#include "links/mqtt/broker_state.h"

namespace vanto::mqtt {
namespace {

// The first `limit` characters of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
  // Each round takes a lead byte and then its continuation bytes (10xxxxxx), so a character is
  // never split. With limit 1, the bytes C3 A9 31 give i = 2 and the result C3 A9.
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

// Levels 1 to 4 of a topic; absent ones are empty with `count` telling.
struct TopicLevels {
  // Views into the topic passed to first_levels, valid only as long as its text.
  std::string_view level[4];
  std::size_t count = 0;
};

TopicLevels first_levels(std::string_view topic) {
  TopicLevels out;
  std::size_t start = 0;
  // Deeper levels are ignored: "a/b/c/d/e" yields a, b, c and d. A trailing slash counts as an
  // empty level.
  while (out.count < 4) {
    const std::size_t end = topic.find('/', start);
    out.level[out.count++] = topic.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// What a device's traffic says about it; nothing where it says nothing.
struct DeviceFacts {
  std::optional<std::string> piste, device, fwVersion;
};

DeviceFacts facts_of(std::string_view topic, std::optional<std::string_view> payload) {
  DeviceFacts facts;
  const TopicLevels levels = first_levels(topic);
  if (levels.count < 3 || levels.level[0] != "brisquard") return facts;
  const std::string_view piste = levels.level[1];
  // An empty second level, or one starting with an underscore, is not taken as a piste.
  if (piste.empty() || piste.front() == '_') return facts;
  if (levels.level[2] != "apparatus" && levels.level[2] != "scoresheet") return facts;
  // Set before the payload is looked at, so a payload that is missing or does not parse still
  // yields the piste.
  facts.piste = first_characters(piste, kDeviceTextLimit);
  if (levels.count < 4 || levels.level[3] != "connection" || !payload) return facts;
  json::Document doc;
  if (!doc.parse(*payload) || !doc.root().is_object()) return facts;
  doc.root().for_each_member([&](std::string_view key, json::Node value, std::uint32_t) {
    // Skipping empty and non-string values keeps them from replacing a name learned earlier.
    if (!value.is_string() || value.as_string().empty()) return;
    if (key == "device") facts.device = first_characters(value.as_string(), kDeviceTextLimit);
    if (key == "fw_version") facts.fwVersion = first_characters(value.as_string(), kDeviceTextLimit);
  });
  return facts;
}

// An absent fact is no difference, so ordinary traffic does not erase what a connection message
// told.
bool differs(const std::optional<std::string>& now, const std::optional<std::string>& fact) {
  return fact && now != fact;
}

}  // namespace

void track_client_activity(BrokerState& state, std::uint64_t connId, std::optional<std::string_view> topic,
                           std::optional<std::string_view> payload) {
  const std::uint64_t now = wall_clock_ms();
  const DeviceFacts facts = topic ? facts_of(*topic, payload) : DeviceFacts{};
  bool notify = false;
  bool update = false;
  {
    // The common case (nothing new) needs only the shared lock: the times are atomics.
    std::shared_lock lock(state.sessions_mutex);
    auto it = state.sessions.find(connId);
    if (it == state.sessions.end()) return;
    BrokerSession& s = *it->second;
    s.lastSeenMs = now;
    update = differs(s.piste, facts.piste) || differs(s.device, facts.device) || differs(s.fwVersion, facts.fwVersion);
    // Serves as the expected value of the exchange below, which fails if another thread has stored
    // a newer time since. The test now >= last keeps the unsigned subtraction from wrapping when
    // the wall clock steps back.
    std::uint64_t last = s.lastNotifyMs;
    // One of several racing readers of the same session wins the notification.
    if (!update && now >= last && now - last >= kNotifyIntervalMs) {
      notify = s.lastNotifyMs.compare_exchange_strong(last, now);
    }
  }
  if (update) {
    std::unique_lock lock(state.sessions_mutex);
    // A shared lock cannot be upgraded, so the session may have gone between the two locks and
    // must be looked up again.
    auto it = state.sessions.find(connId);
    if (it == state.sessions.end()) return;
    BrokerSession& s = *it->second;
    if (facts.piste) s.piste = facts.piste;
    if (facts.device) s.device = facts.device;
    if (facts.fwVersion) s.fwVersion = facts.fwVersion;
    // Restarts the interval, so unchanged traffic stays quiet for the next 10 s.
    s.lastNotifyMs = now;
    notify = true;
  }
  // Both locks are released by now, so a callback may call snapshot_broker_clients, which locks
  // the same mutex.
  if (notify && state.onClientsChanged) state.onClientsChanged();
}

std::vector<BrokerClientInfo> snapshot_broker_clients(const BrokerState& state) {
  std::vector<BrokerClientInfo> out;
  {
    std::shared_lock lock(state.sessions_mutex);
    out.reserve(state.sessions.size());
    for (const auto& [id, s] : state.sessions) {
      out.push_back(BrokerClientInfo{s->connId, s->clientId, s->ip, s->piste, s->device, s->fwVersion, s->connectedAtMs,
                                     s->lastSeenMs.load()});
    }
  }
  // Byte-wise order puts piste "10" before "9". Once the first test has passed, either both pistes
  // are set or neither is, so b.piste can be dereferenced whenever a.piste is set. The connection
  // id settles equal times, which makes the order independent of the map's.
  std::stable_sort(out.begin(), out.end(), [](const BrokerClientInfo& a, const BrokerClientInfo& b) {
    if (a.piste.has_value() != b.piste.has_value()) return a.piste.has_value();
    if (a.piste && *a.piste != *b.piste) return *a.piste < *b.piste;
    if (a.connectedAtMs != b.connectedAtMs) return a.connectedAtMs < b.connectedAtMs;
    return a.connId < b.connId;
  });
  return out;
}

mdns::ServiceDescription broker_service(std::uint16_t port, std::vector<std::string> ipv4) {
  return mdns::ServiceDescription{
      .service_type = std::string(kBrokerServiceType),
      .instance_name = std::string(kBrokerInstanceName),
      .port = port,
      .txt = {{"app", std::string(kBrokerAppTxt)}, {"protocol", "BRQ2"}},
      .host_name = std::string(kBrokerHostName),
      .ipv4 = std::move(ipv4),
  };
}

std::optional<mdns::MdnsAdvert> advertise_broker_mdns(std::uint16_t port) {
  // The addresses are read anew on each call, which is what lets a repeated advert follow a
  // network change.
  auto advert = mdns::publish(broker_service(port, mdns::machine_ipv4_addresses()));
  if (!advert) return std::nullopt;
  return std::move(*advert);
}

asio::awaitable<std::optional<mdns::MdnsAdvert>> advertise_broker_mdns_job(Runtime& rt, std::uint16_t port) {
  auto work = [port] { return advertise_broker_mdns(port); };
  auto job = co_await rt.run_blocking(std::move(work));
  // A job without a result and an advert that could not be published look the same to the caller.
  co_return job ? std::move(*job) : std::nullopt;
}

asio::awaitable<std::optional<mdns::MdnsAdvert>> readvertise_broker_mdns_job(Runtime& rt,
                                                                             std::optional<mdns::MdnsAdvert> old,
                                                                             std::uint16_t port) {
  // The lambda owns the old advert and is mutable so that it can move it out on the pool.
  auto work = [old = std::move(old), port]() mutable {
    // Withdrawn first, because the new advert uses the same instance and host name.
    if (old) mdns::stop_mdns_advert(std::move(*old));
    return advertise_broker_mdns(port);
  };
  auto job = co_await rt.run_blocking(std::move(work));
  co_return job ? std::move(*job) : std::nullopt;
}

}  // namespace vanto::mqtt
