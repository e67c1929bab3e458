// The BRQ2 link's state: one manager per process, shared by the commands,
// the link's tasks and the shell. One lock guards the status, the link, the
// connection topics announced online and the generation; it is never held
// across a wait on a socket, a timer, a task or a job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/record.h"
#include "common/runtime.h"
#include "links/mqtt/broker_session.h"
#include "links/mqtt/broker_state.h"
#include "links/mqtt/device_table.h"
#include "links/mqtt/publish_queue.h"
#include "platform/lan_address.h"
#include "platform/mdns/mdns_advert.h"

namespace vanto {

inline constexpr std::uint16_t kBrq2DefaultPort = 1883;
// The host name the embedded broker announces and a client dials when none is given.
inline constexpr std::string_view kDefaultBrokerHost = "vanto-broker.local";

// One device connected to the embedded broker.
using Brq2ClientInfo = mqtt::BrokerClientInfo;

// The link's status; members in written order.
struct Brq2Status {
  std::string mode = "broker";         // "broker" or "client"
  std::string state = "disconnected";  // "disconnected", "listening", "connecting" or "connected"
  std::string host = std::string(kDefaultBrokerHost);
  std::uint16_t port = kBrq2DefaultPort;
  std::vector<LanAddress> addresses;    // where broker-mode devices reach this computer
  std::optional<std::string> mdnsHost;  // the running broker's advertised host name
  std::uint64_t clientCount = 0;
  std::vector<Brq2ClientInfo> clients;
  std::optional<std::string> problem;  // the link's last error

  friend bool operator==(const Brq2Status&, const Brq2Status&) = default;
};
VANTO_JSON_RECORD(Brq2Status, (mode, state, host, port, addresses, mdnsHost, clientCount, clients, problem))
std::string to_json(const Brq2Status& s);  // compact

// A message handed to the page; members in written order.
struct Brq2Message {
  std::string topic;
  std::string payload;  // UTF-8, invalid sequences replaced by U+FFFD
  bool retained = false;
  friend bool operator==(const Brq2Message&, const Brq2Message&) = default;
};
VANTO_JSON_RECORD(Brq2Message, (topic, payload, retained))

// The software's own connection-status topic and the offline announcement.
inline constexpr std::string_view kOwnConnectionTopic = "brisquard/vanto/software/connection";
inline constexpr std::string_view kOfflinePayload = R"({"online":false})";

// Nothing runs.
struct Brq2Idle {};
// The client link: the producers' end of its queue and its stop signal. The
// task itself is not tracked; it sets `ended` when it is gone.
struct Brq2ClientLink {
  std::shared_ptr<mqtt::PublishQueue> queue;
  std::shared_ptr<mqtt::BrokerSignal> stop;
  std::shared_ptr<mqtt::BrokerSignal> ended;
};
// The embedded broker, everything needed to stop it.
struct Brq2BrokerLink {
  std::optional<mdns::MdnsAdvert> advert;  // none when announcing failed
  std::shared_ptr<mqtt::BrokerState> state;
  std::shared_ptr<mqtt::BrokerSignal> stop;
  std::shared_ptr<mqtt::BrokerSignal> loopEnded;  // set when the accept loop has ended
  std::shared_ptr<mqtt::OpenConnectionCount> open;
  std::uint16_t port = 0;
};
using Brq2Link = std::variant<Brq2Idle, Brq2ClientLink, Brq2BrokerLink>;

// Everything the manager's lock guards.
struct Brq2State {
  Brq2Status status;
  Brq2Link link;
  std::set<std::string> onlineTopics;  // connection topics published online and not yet offline
  std::uint64_t generation = 0;        // advanced whenever the link is detached
};

class Brq2Manager {
 public:
  Brq2Manager() = default;  // broker mode, disconnected, port 1883, no link
  Brq2Manager(const Brq2Manager&) = delete;
  Brq2Manager& operator=(const Brq2Manager&) = delete;

  // Runs f(Brq2State&) under the manager's lock.
  template <class F>
  decltype(auto) with_state(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }

  // Holds or releases the wake reason "brq2" through `apply` on `pool`,
  // without waiting; changes are applied in the order they were asked.
  void request_wake_lock(bool hold, asio::thread_pool& pool, std::function<void(bool)> apply);

  // The stored status as the link reports it, copied under the lock; with
  // the broker running, its connected devices.
  Brq2Status reported_status() const;

 private:
  mutable std::mutex mutex_;
  Brq2State state_;  // guarded by mutex_

  // The wishes not yet applied; shared with the job that applies them.
  struct WakeRelay {
    std::mutex mutex;                 // a leaf lock, never held with mutex_
    std::optional<bool> wanted;       // guarded by mutex
    std::function<void(bool)> apply;  // guarded by mutex
    bool running = false;             // guarded by mutex
  };
  std::shared_ptr<WakeRelay> wake_ = std::make_shared<WakeRelay>();
};

// Whether a scoring machine is on the link: a client link connected or
// connecting, or the embedded broker with a client. Called under the lock.
bool brq2_link_active(const Brq2State& state);

// The stored status with the running broker's devices in `clients` and
// `clientCount`. Called under the lock.
Brq2Status current_status(const Brq2State& state);

// Takes the link out of the manager, called under its lock: advances the
// generation so late work of the old link is recognised, and announces
// offline every connection topic announced online (a client link queues
// them ahead of its stop; the broker routes them, and its own connection
// topic, to its devices). Returns the broker to stop, if it was the link.
std::optional<Brq2BrokerLink> detach_current_link(Brq2State& state);

// Lists LAN addresses; blocking.
using LanLister = std::function<std::vector<LanAddress>()>;
// `list` on the blocking pool; empty when the job fails.
asio::awaitable<std::vector<LanAddress>> lan_addresses_on_pool(Runtime& rt, LanLister list);

// The status that brq2_status and the diagnostics report: the current
// status, with the LAN addresses listed on the blocking pool in broker mode
// (none when that job fails). Nothing is stored.
asio::awaitable<Brq2Status> prepare_brq2_status(Runtime& rt, const Brq2Manager& manager,
                                                LanLister list = list_lan_addresses);

}  // namespace vanto
