/*
 * Runs the embedded MQTT broker around the manager's state. A listener is bound, wrapped into a
 * link with shared state and signals, and handed to an accept loop; the caller then stores that
 * link in the manager. Status changes are made inside with_state, while slow work such as mDNS
 * calls runs between two short lock steps. Code that resumes after such a gap compares the
 * generation it remembered with the current one and drops its result when they differ. Stopping
 * sets the stop signal first and withdraws the advertisement afterwards.
 */
#include "links/brq2_broker.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "links/mqtt/device_table.h"

namespace vanto {
namespace {

using tcp = asio::ip::tcp;

std::string os_error(int error) { return std::strerror(error); }

// Waits on the calling thread until `signal` is set, at most `limit`.
bool wait_blocking(mqtt::BrokerSignal& signal, std::chrono::milliseconds limit) {
  struct Flag {
    std::mutex mutex;
    std::condition_variable set;
    bool done = false;
  };
  // Shared with the waiter, so a callback still running after a timeout finds the mutex and the
  // flag alive.
  auto flag = std::make_shared<Flag>();
  const std::uint64_t waiter = signal.add_waiter([flag] {
    {
      std::lock_guard lock(flag->mutex);
      flag->done = true;
    }
    flag->set.notify_all();
  });
  // Locked after registration, so a callback run from inside add_waiter could still take the
  // mutex. The predicate is tested before sleeping, so a signal set in between is not missed.
  std::unique_lock lock(flag->mutex);
  const bool done = flag->set.wait_for(lock, limit, [&] { return flag->done; });
  // Released first, so a waiter that is just firing is not held up on this mutex while it is being
  // removed.
  lock.unlock();
  signal.remove_waiter(waiter);
  return done;
}

// The thread is detached and owns the advert, so the caller neither waits for the withdrawal nor
// has to stay alive for it.
void withdraw_on_own_thread(mdns::MdnsAdvert advert) {
  std::thread([advert = std::move(advert)]() mutable {
    // Linux takes at most 15 characters for a thread name; this one has 14.
    pthread_setname_np(pthread_self(), "brq2-mdns-stop");
    mdns::stop_mdns_advert(std::move(advert));
  }).detach();
}

}  // namespace

// Works on a plain descriptor until the acceptor takes it over, so each failure after socket() has
// succeeded goes through `fail`, which closes it.
std::expected<tcp::acceptor, std::string> bind_broker_listener(asio::any_io_executor executor, const Ipv4& address,
                                                               std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("Could not create MQTT socket: " + os_error(errno));
  auto fail = [fd](std::string text) {
    ::close(fd);
    return std::unexpected(std::move(text));
  };
  // Lets the port be bound again while old connections on it are still in TIME_WAIT, as after a
  // quick restart of the broker.
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, address.data(), 4);
  const std::string port_text = std::to_string(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Kept before any string is built, since later calls may overwrite errno.
    const int error = errno;
    if (error == EADDRINUSE) {
      return fail("Port " + port_text +
                  " is already in use (another MQTT broker may already be running on this computer)");
    }
    return fail("Could not bind MQTT broker on port " + port_text + ": " + os_error(error));
  }
  if (::listen(fd, 64) != 0) return fail("Could not listen on MQTT port " + port_text + ": " + os_error(errno));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return fail("Could not configure MQTT listener: " + os_error(errno));
  tcp::acceptor listener(executor);
  boost::system::error_code ec;
  // On success the acceptor owns fd and will close it; on failure it does not, so `fail` still has
  // to.
  listener.assign(tcp::v4(), fd, ec);
  if (ec) return fail(mqtt::async_listener_error(ec.message()));
  return listener;
}

asio::awaitable<Brq2BrokerLink> start_brq2_broker(Runtime& rt, std::shared_ptr<const Brq2Host> host,
                                                  std::shared_ptr<Brq2Manager> manager, tcp::acceptor listener,
                                                  std::optional<mqtt::BrokerCredentials> credentials,
                                                  std::uint64_t generation) {
  Brq2BrokerLink link;
  boost::system::error_code ec;
  // Read before the listener is moved away. Had port 0 been bound, this is the port the system
  // picked.
  link.port = listener.local_endpoint(ec).port();
  // Announcing before the accept loop runs loses no one: the socket is already listening, so early
  // connections wait in its backlog.
  if (host->advertise) {
    auto job = [advertise = host->advertise, port = link.port] { return advertise(port); };
    auto announced = co_await rt.run_blocking(std::move(job));
    // Two layers are checked: the job may have failed, or advertise may have returned nothing. In
    // both cases the broker starts without an advert.
    if (announced && *announced) link.advert = std::move(**announced);
  }

  link.state = std::make_shared<mqtt::BrokerState>();
  link.state->credentials = std::move(credentials);
  link.state->onPageMessage = [host](mqtt::BrokerMessage m) {
    emit_brq2_message(*host, Brq2Message{std::move(m.topic), std::move(m.payload), m.retained});
  };
  // Weak: the manager holds the link, which holds this state.
  std::weak_ptr<Brq2Manager> weak = manager;
  // The runtime is captured by address, so it must outlive this state.
  link.state->onClientsChanged = [rt = &rt, host, weak, generation] {
    auto m = weak.lock();
    if (!m) return;
    std::optional<Brq2Status> status = m->with_state([&](Brq2State& s) -> std::optional<Brq2Status> {
      // Until brq2_host has stored the new link the variant holds no broker, so devices that
      // connect this early are passed over here; brq2_host picks them up with its own
      // current_status.
      if (s.generation != generation || !std::holds_alternative<Brq2BrokerLink>(s.link)) return std::nullopt;
      Brq2Status fresh = current_status(s);
      // The same devices with the same fields in the same order: nothing to announce.
      if (fresh.clients == s.status.clients && fresh.clients.size() == s.status.clientCount) return std::nullopt;
      s.status = std::move(fresh);
      return s.status;
    });
    if (!status) return;
    // The wake lock is wanted while at least one device is connected. Both calls come after
    // with_state has returned, so the manager's lock is not held during the emit.
    set_brq2_wake_lock(*rt, host, *m, status->clientCount > 0);
    emit_brq2_status(*host, *status);
  };
  link.stop = std::make_shared<mqtt::BrokerSignal>();
  link.loopEnded = std::make_shared<mqtt::BrokerSignal>();
  link.open = std::make_shared<mqtt::OpenConnectionCount>(0);
  mqtt::spawn_broker_accept_loop(rt.executor(), std::move(listener), link.stop, link.open, link.state, link.loopEnded);
  co_return link;
}

asio::awaitable<void> stop_link_task(Runtime& rt, Brq2BrokerLink broker, std::chrono::milliseconds wait) {
  broker.stop->set();
  // Told to stop, the loop winds down by itself; it is not waited for longer.
  co_await mqtt::wait_for_signal(broker.loopEnded, wait);
  if (broker.advert) {
    auto job = [advert = std::move(*broker.advert)]() mutable { mdns::stop_mdns_advert(std::move(advert)); };
    co_await rt.run_blocking(std::move(job));
  }
}

asio::awaitable<std::optional<Brq2Status>> refresh_brq2_addresses(
    Runtime& rt, std::shared_ptr<Brq2Manager> manager,
    std::function<std::optional<mdns::MdnsAdvert>(std::uint16_t)> advertise, std::vector<LanAddress> addresses) {
  // What the first lock step carries over to the last one.
  struct Renewal {
    std::optional<mdns::MdnsAdvert> old;
    std::uint64_t generation = 0;
    std::uint16_t port = 0;
  };
  std::optional<Brq2Status> only_addresses;
  std::optional<Renewal> renewal = manager->with_state([&](Brq2State& s) -> std::optional<Renewal> {
    if (auto* broker = std::get_if<Brq2BrokerLink>(&s.link)) {
      // Taking the advert out makes this call its sole owner, so a command that detaches the link
      // meanwhile finds none and does not withdraw it a second time.
      return Renewal{std::exchange(broker->advert, std::nullopt), s.generation, broker->port};
    }
    // This is the case after brq2_host failed to bind: the mode is broker, yet no link is
    // attached.
    if (s.status.mode == "broker") {
      s.status.addresses = addresses;
      only_addresses = s.status;
    }
    return std::nullopt;
  });
  if (!renewal) co_return only_addresses;

  auto job = [old = std::move(renewal->old), advertise = std::move(advertise),
              port = renewal->port]() mutable -> std::optional<mdns::MdnsAdvert> {
    // The old advert goes first, so the two are not announced side by side.
    if (old) mdns::stop_mdns_advert(std::move(*old));
    return advertise ? advertise(port) : std::nullopt;
  };
  JobResult<std::optional<mdns::MdnsAdvert>> renewed = co_await rt.run_blocking(std::move(job));
  std::optional<mdns::MdnsAdvert> advert = renewed ? std::move(*renewed) : std::nullopt;

  std::optional<Brq2Status> status = manager->with_state([&](Brq2State& s) -> std::optional<Brq2Status> {
    auto* broker = std::get_if<Brq2BrokerLink>(&s.link);
    // The link may have been replaced while the job ran; `advert` then stays untouched for the
    // withdrawal below.
    if (!broker || s.generation != renewal->generation) return std::nullopt;
    s.status.addresses = std::move(addresses);
    s.status.mdnsHost = advert ? std::optional<std::string>(advert->host_name()) : std::nullopt;
    if (s.status.mdnsHost) s.status.host = *s.status.mdnsHost;
    broker->advert = std::move(advert);
    s.status = current_status(s);
    return s.status;
  });
  // A moved-from optional still tests true, so it is `!status` that shows the advert was not
  // handed to the link. The withdrawal is posted and not awaited.
  if (!status && advert) {
    auto withdraw = [advert = std::move(*advert)]() mutable { mdns::stop_mdns_advert(std::move(advert)); };
    asio::post(rt.blocking_pool(), std::move(withdraw));
  }
  co_return status;
}

Brq2Status shutdown_brq2_link(Brq2Manager& manager, std::chrono::milliseconds flush_wait) {
  std::shared_ptr<mqtt::BrokerSignal> client_ended;
  std::optional<Brq2BrokerLink> broker;
  const Brq2Status down = manager.with_state([&](Brq2State& s) {
    // Copied before the detach, which hands back a broker but no client link.
    if (auto* client = std::get_if<Brq2ClientLink>(&s.link)) client_ended = client->ended;
    broker = detach_current_link(s);
    // Built afresh, so devices, addresses, mDNS name and problem are dropped while mode, host and
    // port stay.
    Brq2Status d;
    d.mode = s.status.mode;
    d.host = s.status.host;
    d.port = s.status.port;
    d.state = "disconnected";
    s.status = d;
    return d;
  });
  if (broker) {
    broker->stop->set();
    if (broker->advert) withdraw_on_own_thread(std::move(*broker->advert));
  }
  // The announcements are on their way; give them a bounded moment to
  // leave before the process ends.
  if (client_ended) (void)wait_blocking(*client_ended, flush_wait);
  if (broker) {
    // The link was either a client or a broker, so at most one of the two waits runs. The count is
    // polled every 5 ms, about 200 times in a full second, and the loop ends early at zero.
    const auto end = std::chrono::steady_clock::now() + flush_wait;
    while (broker->open->load() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return down;
}

}  // namespace vanto
