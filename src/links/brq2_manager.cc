/*
 * Answers status questions about the BRQ2 link, takes the link out when it must go, and relays
 * wake-lock wishes to a thread pool. The functions taking a Brq2State work on state the caller has
 * already locked, while reported_status takes the lock itself and hands out a copy. Slow work,
 * such as listing addresses, is then done on that copy with the lock released.
 */
#include "links/brq2_manager.h"

#include "links/mqtt/routing.h"

namespace vanto {
std::string to_json(const Brq2Status& s) { return json::record_text(s); }

Brq2Status current_status(const Brq2State& state) {
  Brq2Status s = state.status;
  if (const auto* broker = std::get_if<Brq2BrokerLink>(&state.link)) {
    s.clients = mqtt::snapshot_broker_clients(*broker->state);
    s.clientCount = s.clients.size();
  }
  return s;
}

Brq2Status Brq2Manager::reported_status() const {
  std::lock_guard lock(mutex_);
  return current_status(state_);
}

asio::awaitable<std::vector<LanAddress>> lan_addresses_on_pool(Runtime& rt, LanLister list) {
  if (!list) co_return std::vector<LanAddress>();
  auto job = [list = std::move(list)] { return list(); };
  JobResult<std::vector<LanAddress>> listed = co_await rt.run_blocking(std::move(job));
  co_return listed ? std::move(*listed) : std::vector<LanAddress>();
}

asio::awaitable<Brq2Status> prepare_brq2_status(Runtime& rt, const Brq2Manager& manager, LanLister list) {
  Brq2Status s = manager.reported_status();
  if (s.mode == "broker") s.addresses = co_await lan_addresses_on_pool(rt, std::move(list));
  co_return s;
}

// The wish is one slot, not a queue: if true, false and true arrive before the job looks, it
// applies just the last true.
void Brq2Manager::request_wake_lock(bool hold, asio::thread_pool& pool, std::function<void(bool)> apply) {
  {
    std::lock_guard lock(wake_->mutex);
    wake_->wanted = hold;
    wake_->apply = std::move(apply);
    if (wake_->running) return;
    wake_->running = true;
  }
  // One job at a time applies the latest wish until none is left, so the
  // set ends in the state asked last whatever the pool's order.
  asio::post(pool, [relay = wake_] {
    while (true) {
      std::optional<bool> hold;
      std::function<void(bool)> apply;
      {
        std::lock_guard lock(relay->mutex);
        hold = std::exchange(relay->wanted, std::nullopt);
        apply = relay->apply;
        // Clearing `running` under the lock that found no wish closes the gap: a later request
        // sees false and posts a new job.
        if (!hold) {
          relay->running = false;
          return;
        }
      }
      // Called with the relay's lock released, so a slow `apply` does not block new requests.
      if (apply) apply(*hold);
    }
  });
}

bool brq2_link_active(const Brq2State& state) {
  if (std::holds_alternative<Brq2ClientLink>(state.link))
    return state.status.state == "connected" || state.status.state == "connecting";
  // Reads the stored count; current_status puts the live one in its copy alone.
  if (std::holds_alternative<Brq2BrokerLink>(state.link)) return state.status.clientCount != 0;
  return false;
}

std::optional<Brq2BrokerLink> detach_current_link(Brq2State& state) {
  ++state.generation;
  // Emptying the set here keeps a second detach from announcing the same topics again.
  std::set<std::string> topics = std::exchange(state.onlineTopics, {});
  Brq2Link link = std::exchange(state.link, Brq2Idle{});
  if (auto* client = std::get_if<Brq2ClientLink>(&link)) {
    // Queued ahead of the stop, so the task writes them before its DISCONNECT.
    for (const std::string& topic : topics)
      (void)client->queue->try_send(mqtt::OutgoingPublish{topic, std::string(kOfflinePayload), true, true});
    client->stop->set();
    client->queue->close_sending();
    return std::nullopt;
  }
  if (auto* broker = std::get_if<Brq2BrokerLink>(&link)) {
    for (const std::string& topic : topics) mqtt::route_publish(*broker->state, topic, kOfflinePayload, 1, true);
    mqtt::route_publish(*broker->state, kOwnConnectionTopic, kOfflinePayload, 1, true);
    // The broker's stop signal is still unset here; stopping it is left to the caller.
    return std::move(*broker);
  }
  return std::nullopt;
}

}  // namespace vanto
