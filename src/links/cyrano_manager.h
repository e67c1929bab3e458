// The Cyrano link's state: one manager per process, shared by reference
// counting between the commands, the receive thread and the shell. Each
// field has a lock of its own or is atomic; the only nesting is the
// listener slot's lock before a listener's piste map lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/record.h"
#include "links/cyrano_network.h"
#include "links/cyrano_piste_map.h"
#include "platform/lan_address.h"

namespace vanto {

inline constexpr std::uint16_t kCyranoDefaultPort = 50100;

// A value behind a lock of its own.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs f(T&) under the lock.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};  // guarded by mutex_
};

// One bound socket, shared by the manager's slot and its receive thread;
// the socket closes when the last of the two lets go.
struct CyranoListener {
  explicit CyranoListener(std::uint16_t port, int fd = -1) : port(port), fd(fd) {}
  ~CyranoListener();
  CyranoListener(const CyranoListener&) = delete;
  CyranoListener& operator=(const CyranoListener&) = delete;

  const std::uint16_t port;                // the bound port
  const int fd;                            // the UDP socket; -1 for none
  std::atomic<bool> stopRequested{false};  // set once to end the receive thread
  // For each piste heard, the source address (no port) of the last datagram
  // naming it; the least recently heard forgotten first, and all of them
  // once the listener stops.
  Guarded<CyranoPisteMap> pisteSenders;

  std::size_t known_pistes() const {
    return pisteSenders.with([](const auto& m) { return m.size(); });
  }
  // Remembers `sender` for `piste`; a stopped listener learns nothing more.
  void heard(std::string_view piste, std::string sender);
  // Tells the receive thread to end at its next wake-up and forgets the
  // pistes at once (the thread may hold the listener for one more wait).
  // Takes the map's lock: call it with the slot's lock or none held.
  void stop();
};

struct CyranoManager {
  explicit CyranoManager(std::uint16_t port = kCyranoDefaultPort) : port(port) {}
  CyranoManager(const CyranoManager&) = delete;
  CyranoManager& operator=(const CyranoManager&) = delete;

  Guarded<std::optional<std::string>> problem;        // the last failed bind; cleared by a bind and a stop
  Guarded<std::optional<std::string>> sendProblem;    // the last send that reached no target
  Guarded<std::optional<std::string>> lastError;      // the last receive error; never cleared
  Guarded<std::shared_ptr<CyranoListener>> listener;  // present while listening
  std::atomic<std::uint64_t> packetsReceived{0};      // over all listeners since start
  std::atomic<std::uint64_t> lastPacketAt{0};         // Unix seconds of the last datagram; 0 = none
  std::atomic<std::uint16_t> port;                    // of the last start request

  // Datagrams are heard only from the machine's own subnets (and loopback).
  // The subnets are read at every bind, after the network watch saw the
  // interfaces change, and again for an unknown sender at most once a second.
  Guarded<std::vector<Ipv4Subnet>> ownSubnets;
  std::atomic<std::int64_t> ownSubnetsReadAtMs{0};  // steady clock; 0 = never
  std::atomic<std::uint64_t> foreignDropped{0};     // datagrams from outside those subnets
};

// The link's status; members in written order.
struct CyranoStatus {
  std::uint16_t port = 0;  // the listener's when listening, else the manager's
  bool listening = false;
  std::optional<std::string> problem;
  std::optional<std::string> sendProblem;
  std::vector<LanAddress> addresses;
  std::uint64_t packetsReceived = 0;
  std::uint64_t knownPistes = 0;  // pistes heard by the current listener
  std::optional<std::string> lastError;

  friend bool operator==(const CyranoStatus&, const CyranoStatus&) = default;
};
VANTO_JSON_RECORD(CyranoStatus,
                  (port, listening, problem, sendProblem, addresses, packetsReceived, knownPistes, lastError))
std::string to_json(const CyranoStatus& s);  // compact

// Takes the listener out of the manager, tells its receive thread to end
// and clears the bind problem.
void stop_cyrano_listener(CyranoManager& manager);

// The status from the manager's fields, each read under its own lock, with
// the LAN addresses listed now (blocking) by `lan_addresses`. Never fails.
CyranoStatus snapshot_cyrano_status(const CyranoManager& manager,
                                    const std::function<std::vector<LanAddress>()>& lan_addresses);
CyranoStatus snapshot_cyrano_status(const CyranoManager& manager);  // with list_lan_addresses

}  // namespace vanto
