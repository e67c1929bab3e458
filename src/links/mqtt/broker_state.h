// The embedded broker's shared state: the registry of connected sessions,
// their outbound queues and signals, and the retained store. Shared by the
// accept loop, every session task and the broker's owner, which it reaches
// only through the two callbacks it is built with.
//
// Locks: `sessions_mutex` guards `sessions` and every session's non-atomic
// fields; routing holds it shared (it only reads subscriptions and uses the
// atomics and the queues' own locks), changes to the registry or to a
// session's subscriptions or device data hold it exclusively. The retained
// store's lock comes after it. No lock is held across a wait, and the
// callbacks are called with none of the broker's locks held.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "links/mqtt/retained_store.h"

namespace vanto::mqtt {

// A message the broker hands to its owner (for the page).
struct BrokerMessage {
  std::string topic;
  std::string payload;  // as text, invalid UTF-8 replaced by U+FFFD
  bool retained = false;
  friend bool operator==(const BrokerMessage&, const BrokerMessage&) = default;
};

struct BrokerCredentials {
  std::string user_name;
  std::string password;  // binary; empty is a password like any other
};

// How many connections the broker holds. At most `max_open_connections`
// TCP connections are open (counting those that have not sent CONNECT yet);
// at most `max_sessions` of them are registered.
struct BrokerLimits {
  std::size_t max_open_connections = 1024;
  std::size_t max_sessions = 512;
};

inline constexpr std::size_t kOutboundCapacity = 256;

// A one-way flag with waiters. Setting it calls every waiter once; a waiter
// added after it was set is called at once.
class BrokerSignal {
 public:
  void set();
  bool is_set() const { return set_.load(std::memory_order_acquire); }
  // Returns the waiter's id for remove_waiter (0 when it was called at once).
  std::uint64_t add_waiter(std::function<void()> waiter);
  void remove_waiter(std::uint64_t id);

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;                               // guarded by mutex_
  std::map<std::uint64_t, std::function<void()>> waiters_;  // guarded by mutex_
};

// The encoded packets waiting for one session's socket: many producers that
// never wait, one consumer (the session task).
class OutboundQueue {
 public:
  explicit OutboundQueue(std::size_t capacity = kOutboundCapacity) : capacity_(capacity) {}
  // Fails at once when the queue is full or closed.
  bool try_send(std::string packet);
  // The session's own replies (PUBACK, PINGRESP, ...): not counted against
  // the capacity, so the answers to a client are never dropped.
  bool send_reply(std::string packet);
  // Moves everything waiting into `out` (appended). When nothing waits, arms
  // the wake-up: the next send calls the notifier once. False when closed
  // and empty.
  bool take_all(std::string& out, std::size_t& packets);
  void set_notifier(std::function<void()> notify);
  void close();
  bool closed() const;

 private:
  bool push(std::string packet, bool counted);
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, bool>> packets_;  // (bytes, counted); guarded by mutex_
  std::size_t counted_ = 0;                           // guarded by mutex_
  bool closed_ = false;                               // guarded by mutex_
  bool waiting_ = false;                              // guarded by mutex_: the consumer wants a wake-up
  std::function<void()> notify_;                      // set before the first send
};

// One registered client.
struct BrokerSession {
  std::uint64_t connId = 0;
  std::string clientId;  // may be empty
  std::string ip;        // dotted quad, no port
  std::optional<std::string> piste, device, fwVersion;
  std::vector<std::pair<std::string, std::uint8_t>> subscriptions;  // filter -> granted QoS (0 or 1)
  std::shared_ptr<OutboundQueue> outbound;
  std::shared_ptr<BrokerSignal> kick;  // set when a newer connection takes over clientId
  std::uint64_t connectedAtMs = 0;
  std::atomic<std::uint64_t> lastSeenMs{0};
  std::atomic<std::uint64_t> lastNotifyMs{0};
  std::atomic<std::uint16_t> nextPacketId{1};

  // The id for the next QoS 1 delivery: 1 to 65535, never 0.
  std::uint16_t take_packet_id();
};

struct BrokerState {
  std::optional<BrokerCredentials> credentials;  // absent: every client is admitted
  std::function<void(BrokerMessage)> onPageMessage;
  std::function<void()> onClientsChanged;
  BrokerLimits limits;

  std::atomic<std::uint64_t> nextConnId{1};
  mutable std::shared_mutex sessions_mutex;
  std::unordered_map<std::uint64_t, std::unique_ptr<BrokerSession>> sessions;  // guarded by sessions_mutex
  RetainedStore retained;
};

// Wall-clock milliseconds since 1970 (0 before it).
std::uint64_t wall_clock_ms();

struct Registration {
  std::shared_ptr<OutboundQueue> outbound;
  std::uint64_t connId = 0;
  std::shared_ptr<BrokerSignal> kick;
};

// Registers a client. A registered session with the same non-empty client
// id is taken over (removed and kicked, whatever the limit); otherwise the
// limit of sessions refuses. Calls onClientsChanged on success.
std::optional<Registration> register_broker_session(BrokerState& state, std::string client_id, std::string ip);

// Removes connId; true (and onClientsChanged called) when it was still registered.
bool remove_broker_session(BrokerState& state, std::uint64_t connId);

}  // namespace vanto::mqtt
