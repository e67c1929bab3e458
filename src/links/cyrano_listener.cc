/*
 * Binds the Cyrano UDP socket and receives on it in a detached thread. A start puts a new listener
 * in the manager's slot and gives the same listener to the thread, which loops until the stop flag
 * is set. Datagrams pass a subnet check, then update the counters and the wake lock, and those
 * naming a piste go on to the page. The receive timeout drives the loop when nothing arrives: it
 * lets the thread notice a stop and release the wake lock after a long silence.
 */
#include "links/cyrano_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/json/value.h"
#include "common/utc_time.h"
#include "links/cyrano_text.h"

namespace vanto {
namespace {

constexpr std::uint64_t kForeignLogEvery = 100;
constexpr std::int64_t kSubnetRereadMs = 1000;

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
}

void log_bind_failed(std::uint16_t port, const std::string& error) {
  log_diag_event(DiagLevel::warn, "cyrano_bind_failed",
                 json::Object{{"port", static_cast<long long>(port)}, {"error", error}});
}

// An IPv4 UDP socket bound to address:port with address reuse and the
// receive timeout, or the system error's text.
std::expected<int, std::string> bind_cyrano_socket(const Ipv4& address, std::uint16_t port,
                                                   std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(fileio::last_error_text());
  const int on = 1;
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs. Zero would
  // mean waiting without limit, and a stop would then go unnoticed until a datagram came.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The address bytes are already in network order and are copied as they are; the port needs
  // htons.
  std::memcpy(&sa.sin_addr.s_addr, address.data(), 4);
  // Address reuse has to be set before bind to have an effect on it.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(fileio::error_text(err));
  }
  return fd;
}

// Takes the listener out of the slot and tells its thread to end.
void displace(std::shared_ptr<CyranoListener>& slot) {
  if (slot) slot->stop();
  slot.reset();
}

// Tries the cached subnets first and rereads them for an unknown sender at most about once a
// second. With the last read at 5000 ms, a stranger at 5400 is refused from the cache, while one
// at 6000 causes a reread and a second check.
bool sender_accepted(CyranoManager& manager, const CyranoHost& host, const Ipv4& sender) {
  if (manager.ownSubnets.with([&](const auto& subnets) { return is_local_sender(sender, subnets); })) return true;
  // An interface may have come up since the last read.
  const std::int64_t now = steady_ms();
  const std::int64_t read_at = manager.ownSubnetsReadAtMs.load();
  if (read_at != 0 && now - read_at < kSubnetRereadMs) return false;
  refresh_cyrano_subnets(manager, host);
  return manager.ownSubnets.with([&](const auto& subnets) { return is_local_sender(sender, subnets); });
}

}  // namespace

void refresh_cyrano_subnets(CyranoManager& manager, const CyranoHost& host) {
  // The system is asked before the lock is taken, so readers of the old list are not held up.
  // Without a callback the list becomes empty.
  std::vector<Ipv4Subnet> subnets = host.own_subnets ? host.own_subnets() : std::vector<Ipv4Subnet>();
  manager.ownSubnets.set(std::move(subnets));
  manager.ownSubnetsReadAtMs.store(steady_ms());
}

bool cyrano_quiet_long_enough(std::uint64_t last, std::int64_t now) {
  if (last == 0) return true;
  // A negative `now` is tested before the cast, which would turn it into a huge number. With
  // `last` 1000, a `now` of 1599 gives 599 and false, 1600 gives true, and 990 counts as 0 and
  // gives false.
  const std::uint64_t elapsed =
      now < 0 || static_cast<std::uint64_t>(now) < last ? 0 : static_cast<std::uint64_t>(now) - last;
  return elapsed >= kCyranoQuietSeconds;
}

bool cyrano_recv_error_logged(std::uint32_t consecutive) { return consecutive == 1 || consecutive % 50 == 0; }

std::chrono::milliseconds cyrano_recv_pause(std::uint32_t consecutive) {
  // The count is capped before multiplying: 1 gives 25 ms, 4 gives 100 ms, and 20 or more gives
  // 500 ms.
  return std::chrono::milliseconds(25) * std::min<std::uint32_t>(consecutive, 20);
}

std::expected<void, std::string> start_cyrano_listener(std::shared_ptr<const CyranoHost> host,
                                                       std::shared_ptr<CyranoManager> manager,
                                                       std::uint16_t requested) {
  const std::uint16_t port = requested == 0 ? kCyranoDefaultPort : requested;
  // The old listener leaves the slot before the new bind, so a failed bind leaves none. The slot's
  // lock is not held during the bind, so two starts can overlap; the one installing last displaces
  // the other.
  const bool already = manager->listener.with([&](std::shared_ptr<CyranoListener>& slot) {
    if (slot && slot->port == port) return true;
    displace(slot);
    return false;
  });
  if (already) return {};
  // Stored before binding, so that after a failure the status shows this port and a retry uses it.
  manager->port.store(port);

  auto fd = bind_cyrano_socket(host->bind_address, port, host->receive_timeout);
  if (!fd) {
    manager->problem.set(fd.error());
    log_bind_failed(port, fd.error());
    return std::unexpected(fd.error());
  }
  // From here the listener owns the descriptor and closes it in its destructor.
  auto listener = std::make_shared<CyranoListener>(port, *fd);
  manager->listener.with([&](std::shared_ptr<CyranoListener>& slot) {
    displace(slot);  // another start ran meanwhile
    slot = listener;
  });
  manager->problem.set(std::nullopt);
  log_diag_event(DiagLevel::info, "cyrano_bound", json::Object{{"port", static_cast<long long>(port)}});
  // Done before the thread starts, so the first datagram is checked against a fresh list.
  refresh_cyrano_subnets(*manager, *host);

  try {
    std::thread(run_cyrano_receiver, host, manager, listener).detach();
  } catch (const std::system_error& e) {
    // A socket nobody receives on is not listening: take it back out.
    const std::string error = std::string("Could not start the Cyrano receiver: ") + e.what();
    manager->listener.with([&](std::shared_ptr<CyranoListener>& slot) {
      // Another start may have replaced this listener meanwhile; its successor must stay in the
      // slot.
      if (slot == listener) displace(slot);
    });
    manager->problem.set(error);
    log_bind_failed(port, error);
    return std::unexpected(error);
  }
  return {};
}

void handle_cyrano_datagram(const CyranoHost& host, CyranoManager& manager, CyranoListener& listener,
                            std::string_view bytes, const Ipv4& sender) {
  if (!sender_accepted(manager, host, sender)) {
    // fetch_add returns the count before the addition, so 1 is added to include this datagram.
    const std::uint64_t dropped = manager.foreignDropped.fetch_add(1) + 1;
    if (dropped == 1 || dropped % kForeignLogEvery == 0) {
      log_diag_event(DiagLevel::warn, "cyrano_foreign_sender_dropped",
                     json::Object{{"from", dotted(sender)}, {"dropped", static_cast<unsigned long long>(dropped)}});
    }
    return;
  }
  manager.packetsReceived.fetch_add(1);
  const std::int64_t now = unix_now();
  manager.lastPacketAt.store(now < 0 ? 0 : static_cast<std::uint64_t>(now));
  if (host.set_wake_lock) host.set_wake_lock("cyrano", true);

  std::optional<std::string> piste = cyrano_piste_field(bytes);
  // A datagram without a piste has still been counted and has renewed the wake lock, but the page
  // is not told.
  if (!piste) return;
  listener.heard(*piste, dotted(sender));
  if (host.emit) host.emit("cyrano", json::record_text(CyranoPacket{std::move(*piste), latin1_to_utf8(bytes)}));
}

void run_cyrano_receiver(std::shared_ptr<const CyranoHost> host, std::shared_ptr<CyranoManager> manager,
                         std::shared_ptr<CyranoListener> listener) {
  std::uint32_t consecutive = 0;
  char buffer[kCyranoDatagramBytes];
  while (!listener->stopRequested.load()) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    // A longer datagram yields its first kCyranoDatagramBytes.
    const ssize_t n =
        ::recvfrom(listener->fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    // Zero is a valid result: UDP allows empty datagrams, and it does not mean the end of a
    // stream.
    if (n >= 0) {
      Ipv4 sender{};
      std::memcpy(sender.data(), &from.sin_addr.s_addr, 4);
      handle_cyrano_datagram(*host, *manager, *listener, std::string_view(buffer, static_cast<std::size_t>(n)), sender);
      consecutive = 0;
      continue;
    }
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT) {
      // A timeout is the normal idle case, so it leaves `consecutive` alone and records no error.
      if (cyrano_quiet_long_enough(manager->lastPacketAt.load(), unix_now()) && host->set_wake_lock) {
        host->set_wake_lock("cyrano", false);
      }
      continue;
    }
    if (err == EINTR) continue;  // a signal, not a fault of the socket
    if (listener->stopRequested.load()) break;
    // Stops at the maximum, since wrapping to 0 would restart the short pauses.
    if (consecutive < std::numeric_limits<std::uint32_t>::max()) ++consecutive;
    const std::string text = fileio::error_text(err);
    manager->lastError.set(text);
    if (cyrano_recv_error_logged(consecutive)) {
      log_diag_event(DiagLevel::warn, "cyrano_recv_error",
                     json::Object{{"error", text}, {"consecutive", static_cast<long long>(consecutive)}});
    }
    std::this_thread::sleep_for(cyrano_recv_pause(consecutive));
  }
  if (host->set_wake_lock) host->set_wake_lock("cyrano", false);
}

}  // namespace vanto
