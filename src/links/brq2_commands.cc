/*
 * Carries out the page's link commands on the single link and status kept by the manager. Hosting
 * and connecting detach the present link under the lock and note the generation, then stop a
 * detached broker with the lock released. Hosting stores its link at the end, once the broker runs
 * and if the generation still matches; connecting stores its link at the start and lets the client
 * task report progress later under the same check. Publishing and replay do their whole work in
 * one lock step, so the link cannot change under them.
 */
#include "links/brq2_commands.h"

#include "common/utf8.h"
#include "links/brq2_broker.h"
#include "links/mqtt/client.h"
#include "links/mqtt/routing.h"

namespace vanto {
namespace {

// An explicit 0 counts as absent, so a page cannot ask for a port picked by the system.
std::uint16_t port_or_default(std::optional<std::uint16_t> port) {
  return port && *port != 0 ? *port : kBrq2DefaultPort;
}

// A status with everything but these fields empty or absent.
Brq2Status bare_status(std::string mode, std::string state, std::string host, std::uint16_t port) {
  Brq2Status s;
  s.mode = std::move(mode);
  s.state = std::move(state);
  s.host = std::move(host);
  s.port = port;
  return s;
}

// The client task's report, applied only while the link is still the one
// the task was started for.
void report_client_state(const Brq2HostPtr& host, const std::weak_ptr<Brq2Manager>& weak, std::uint64_t generation,
                         std::string_view state, const std::string& broker_host, std::uint16_t port,
                         std::optional<std::string> problem) {
  // The task may outlive the manager; its report is then dropped.
  auto manager = weak.lock();
  if (!manager) return;
  Brq2Status status = bare_status("client", std::string(state), broker_host, port);
  status.problem = std::move(problem);
  const bool applied = manager->with_state([&](Brq2State& s) {
    if (s.generation != generation) return false;
    // Replaces the whole status, so a problem from an earlier report disappears unless this one
    // brings its own.
    s.status = status;
    return true;
  });
  // Emitted outside the lock, and left out for a stale report, so the page does not see the state
  // of a link that was replaced.
  if (applied) emit_brq2_status(*host, status);
}

}  // namespace

asio::awaitable<Brq2Status> brq2_status(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager) {
  co_return co_await prepare_brq2_status(rt, *manager, host->lan_addresses);
}

// Works in three steps: detach the old link, start the new broker without the lock, then store it
// if no other link command has detached since. A failed bind is an ordinary result, kept in the
// status as `problem`.
asio::awaitable<Brq2Status> brq2_host(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager,
                                      std::optional<std::uint16_t> port_arg, std::optional<std::string> username,
                                      std::optional<std::string> password) {
  std::uint16_t port = port_or_default(port_arg);
  std::optional<mqtt::BrokerCredentials> credentials;
  if (username) {
    const std::string_view user = utf8::trim_whitespace(*username);
    // A blank name leaves the broker without credentials and the password is ignored; " ring "
    // becomes "ring", and a missing password becomes an empty one.
    if (!user.empty()) credentials = mqtt::BrokerCredentials{std::string(user), password.value_or(std::string())};
  }

  // The generation is read after the detach and under the same lock, so it marks this command's
  // own turn.
  auto [detached, generation] = manager->with_state([](Brq2State& s) {
    auto broker = detach_current_link(s);
    return std::pair(std::move(broker), s.generation);
  });
  // The new broker has no devices yet; the lock is requested again once one connects.
  set_brq2_wake_lock(rt, host, *manager, false);
  // The old broker is stopped before the bind below, because a restart usually asks for the same
  // port and its listener would still occupy it.
  if (detached) co_await stop_link_task(rt, std::move(*detached), host->broker_stop_wait);

  std::optional<Brq2BrokerLink> started;
  std::string failure;
  auto listener = bind_broker_listener(rt.executor(), host->bind_address, port);
  if (listener) {
    auto starting = start_brq2_broker(rt, host, manager, std::move(*listener), std::move(credentials), generation);
    started = co_await std::move(starting);
  } else {
    failure = std::move(listener.error());
  }
  std::vector<LanAddress> addresses = co_await lan_addresses_on_pool(rt, host->lan_addresses);

  std::optional<Brq2Status> applied = manager->with_state([&](Brq2State& s) -> std::optional<Brq2Status> {
    // Returns before anything is moved out of `started`, so the broker is still whole for the stop
    // at the end.
    if (s.generation != generation) return std::nullopt;
    if (!started) {
      // The link stays detached, and the status shows the port that was asked for together with
      // the reason it could not be used.
      Brq2Status down = bare_status("broker", "disconnected", std::string(kDefaultBrokerHost), port);
      down.addresses = std::move(addresses);
      down.problem = failure;
      s.status = down;
      return down;
    }
    // Without an advert there is no mDNS name to show, so the host falls back to the default
    // broker host.
    std::optional<std::string> advertised =
        started->advert ? std::optional<std::string>(started->advert->host_name()) : std::nullopt;
    Brq2Status up =
        bare_status("broker", "listening", advertised.value_or(std::string(kDefaultBrokerHost)), started->port);
    up.addresses = std::move(addresses);
    up.mdnsHost = advertised;
    s.status = up;
    // Stored before current_status, which can then read the new broker's devices. Some may have
    // connected since the accept loop started, when the change callback still found no link.
    s.link = std::move(*started);
    started.reset();
    s.status = current_status(s);
    return s.status;
  });
  if (applied) {
    // The change callback skipped those early devices, so their wake lock is requested here.
    if (applied->clientCount > 0) set_brq2_wake_lock(rt, host, *manager, true);
    emit_brq2_status(*host, *applied);
    co_return *applied;
  }
  // Another link command took over meanwhile: it decides the link.
  if (started) co_await stop_link_task(rt, std::move(*started), host->broker_stop_wait);
  co_return manager->reported_status();
}

// Answers "connecting" at once and does not wait for the broker to be reached; success or failure
// arrives later through `events.report`.
asio::awaitable<Brq2Status> brq2_connect(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager,
                                         std::optional<std::string> broker_host, std::optional<std::uint16_t> port_arg,
                                         std::optional<std::string> username, std::optional<std::string> password) {
  mqtt::ClientTarget target;
  const std::string_view trimmed = broker_host ? utf8::trim_whitespace(*broker_host) : std::string_view();
  target.host = trimmed.empty() ? std::string(kDefaultBrokerHost) : std::string(trimmed);
  target.port = port_or_default(port_arg);
  if (username) {
    const std::string_view user = utf8::trim_whitespace(*username);
    if (!user.empty()) target.user_name = std::string(user);
  }
  // An empty password is treated as none.
  if (password && !password->empty()) target.password = std::move(password);

  // These three objects are shared: the manager's link keeps one reference to each and the client
  // task gets the other, so commands can queue messages and signal a stop without touching the
  // task.
  auto queue = std::make_shared<mqtt::PublishQueue>();
  auto stop = std::make_shared<mqtt::BrokerSignal>();
  auto ended = std::make_shared<mqtt::BrokerSignal>();
  const Brq2Status status = bare_status("client", "connecting", target.host, target.port);
  // Detaching, attaching and setting the status form one lock step, so no other command sees a gap
  // between the links. A publish made from here on is already queued, even before the task is
  // started.
  auto [detached, generation] = manager->with_state([&](Brq2State& s) {
    auto broker = detach_current_link(s);
    s.link = Brq2ClientLink{queue, stop, ended};
    s.status = status;
    return std::pair(std::move(broker), s.generation);
  });
  // A client link wants the wake lock from the moment it is attached, unlike a broker, which wants
  // it only with devices connected.
  set_brq2_wake_lock(rt, host, *manager, true);
  if (detached) co_await stop_link_task(rt, std::move(*detached), host->broker_stop_wait);
  emit_brq2_status(*host, status);

  // Weak, so the client task's callback does not keep the manager alive.
  std::weak_ptr<Brq2Manager> weak = manager;
  mqtt::ClientEvents events;
  // Host and port are copied because `target` is moved into the task below, while each report
  // repeats them in the status.
  events.report = [host, weak, generation, broker = target.host, port = target.port](
                      std::string_view state, std::optional<std::string> problem) {
    report_client_state(host, weak, generation, state, broker, port, std::move(problem));
  };
  events.deliver = [host](mqtt::BrokerMessage m) {
    emit_brq2_message(*host, Brq2Message{std::move(m.topic), std::move(m.payload), m.retained});
  };
  mqtt::spawn_mqtt_client(rt.executor(), std::move(target), host->client_timings, std::move(queue), std::move(stop),
                          std::move(ended), std::move(events));
  co_return status;
}

asio::awaitable<Brq2Status> brq2_disconnect(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager) {
  auto detached = manager->with_state([](Brq2State& s) {
    auto broker = detach_current_link(s);
    // Mode, host and port survive, so the page still knows what was disconnected; devices and any
    // problem are cleared.
    s.status = bare_status(s.status.mode, "disconnected", s.status.host, s.status.port);
    return broker;
  });
  set_brq2_wake_lock(rt, host, *manager, false);
  if (detached) co_await stop_link_task(rt, std::move(*detached), host->broker_stop_wait);
  // Read again after the wait, during which another command may have set a new status; that newer
  // one is then answered and emitted.
  Brq2Status status = manager->reported_status();
  // Only the answer lists the addresses; the stored status keeps none.
  if (status.mode == "broker") status.addresses = co_await lan_addresses_on_pool(rt, host->lan_addresses);
  emit_brq2_status(*host, status);
  co_return status;
}

// A plain text search, not a JSON parse: {"online":true} and {"online": true} count as online,
// while {"online" : true} with a space before the colon gives false.
std::optional<bool> connection_announcement(std::string_view topic, std::string_view payload) {
  constexpr std::string_view kSuffix = "/software/connection";
  if (topic.size() < kSuffix.size() || !topic.ends_with(kSuffix)) return std::nullopt;
  return payload.find(R"("online":true)") != std::string_view::npos ||
         payload.find(R"("online": true)") != std::string_view::npos;
}

std::expected<void, std::string> brq2_publish(Brq2Manager& manager, const std::string& topic,
                                              const std::string& payload, std::optional<std::uint8_t> qos,
                                              std::optional<bool> retain) {
  // An absent qos gives 1, and so does 2; 0 alone gives 0.
  const bool qos1 = !qos || *qos != 0;
  const bool keep = retain.value_or(false);
  const std::optional<bool> online = connection_announcement(topic, payload);
  // Sending and the record of online topics share one lock step, so the record follows the order
  // in which messages were accepted.
  return manager.with_state([&](Brq2State& s) -> std::expected<void, std::string> {
    if (auto* broker = std::get_if<Brq2BrokerLink>(&s.link)) {
      mqtt::route_publish(*broker->state, topic, payload, qos1 ? 1 : 0, keep);
    } else if (auto* client = std::get_if<Brq2ClientLink>(&s.link)) {
      // A full or closed queue refuses at once instead of waiting, as this runs on the thread that
      // dispatches commands.
      auto sent = client->queue->try_send(mqtt::OutgoingPublish{topic, payload, keep, qos1});
      if (!sent) {
        return std::unexpected(
            std::string(sent.error() == mqtt::PublishQueue::Refusal::full ? kBrq2QueueFull : kBrq2QueueClosed));
      }
    } else {
      return std::unexpected(std::string(kNoBrq2Link));
    }
    // Reached only when the message was routed or queued, so a refused publish leaves onlineTopics
    // as it was.
    if (online) {
      if (*online) {
        s.onlineTopics.insert(topic);
      } else {
        s.onlineTopics.erase(topic);
      }
    }
    return {};
  });
}

std::vector<Brq2Message> brq2_replay_retained(Brq2Manager& manager) {
  return manager.with_state([](Brq2State& s) {
    std::vector<Brq2Message> out;
    // With a client link or none attached, the list stays empty, which is not an error.
    if (auto* broker = std::get_if<Brq2BrokerLink>(&s.link)) {
      for (mqtt::BrokerMessage& m : mqtt::retained_page_messages(*broker->state))
        out.push_back(Brq2Message{std::move(m.topic), std::move(m.payload), true});
    }
    return out;
  });
}

}  // namespace vanto
