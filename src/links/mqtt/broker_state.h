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
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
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

// The broker's limits against floods and squatters. Each lies far above
// what a venue's devices reach (a few dozen apparatus and score sheets,
// small JSON payloads, a few retained messages per piste), so only a
// misbehaving client meets one.
inline constexpr std::uint16_t kMaxKeepAlive = 600;  // seconds
struct BrokerLimits {
  // TCP connections open at a time, those that have not sent CONNECT yet
  // included. Each holds a descriptor, and the host's own files need theirs.
  std::size_t max_open_connections = 256;
  // Registered sessions: several times a venue's devices.
  std::size_t max_sessions = 128;
  // Filters one client may hold; a SUBSCRIBE's further new filters get
  // 0x80. A device holds a handful.
  std::size_t max_subscriptions = 256;
  // Bytes waiting for one client's socket, those being written included.
  // The client whose queue a packet would overflow is disconnected and its
  // queue freed: four of the largest packets, thousands of a device's.
  std::size_t outbound_bytes = std::size_t(1) << 20;
  // The idle limit of a client that asks for keep-alive 0 (off) or for
  // more than kMaxKeepAlive: that of kMaxKeepAlive (905 s), so a silent
  // squatter leaves the session table within a quarter of an hour while a
  // device's keep-alive (5 to 60 s) keeps its own limit.
  std::chrono::milliseconds max_idle = std::chrono::seconds(kMaxKeepAlive + kMaxKeepAlive / 2 + 5);
};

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

// The encoded packets waiting for one session's socket, end to end in one
// buffer: many producers that never wait, one consumer (the session task).
// The byte limit counts what waits and the batch the consumer took last. A
// packet that would pass it overflows the queue: the queue closes and frees
// what waits, and the session ends.
class OutboundQueue {
 public:
  explicit OutboundQueue(std::size_t byte_limit = BrokerLimits{}.outbound_bytes) : limit_(byte_limit) {}
  // False when the queue is closed, or when this packet overflowed it.
  bool try_send(std::string_view packet);
  // A QoS 1 PUBLISH encoded with packet id 0: queued with `id` written at
  // `id_offset`, so that one encoding serves every subscriber.
  bool try_send(std::string_view packet, std::size_t id_offset, std::uint16_t id);
  // Queues only while the counted bytes stay within `share` (a larger
  // packet goes when nothing is counted); false, and nothing changes,
  // otherwise or when closed. The retained replay uses it and leaves the
  // rest of the limit to live messages.
  bool send_within(std::string_view packet, std::size_t share);
  // Swaps what waits into `batch` (whose old bytes the consumer has
  // written); those count until the next take. When nothing waits, arms the
  // wake-up: the next send calls the notifier once. False when closed and
  // nothing waits.
  bool take_all(std::string& batch);
  // Called once per armed wake-up, and once when the queue closes. It must
  // be set before the consumer's first take.
  void set_notifier(std::function<void()> notify);
  void close();
  bool closed() const;
  bool overflowed() const;
  std::size_t byte_limit() const { return limit_; }
  std::size_t counted_bytes() const;

 private:
  bool push(std::string_view packet, bool within, std::size_t share, std::size_t id_offset, std::uint16_t id);
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::string pending_;           // guarded by mutex_
  std::size_t in_flight_ = 0;     // guarded by mutex_: the size of the batch taken last
  bool closed_ = false;           // guarded by mutex_
  bool overflowed_ = false;       // guarded by mutex_
  bool waiting_ = false;          // guarded by mutex_: the consumer wants a wake-up
  bool has_notifier_ = false;     // guarded by mutex_
  std::function<void()> notify_;  // never changes once has_notifier_ is set
};

// One registered client.
struct BrokerSession {
  std::uint64_t connId = 0;
  std::string clientId;  // may be empty
  std::string ip;        // dotted quad, no port
  std::optional<std::string> piste, device, fwVersion;
  // Filter -> granted QoS (0 or 1), in the order first granted; at most
  // limits.max_subscriptions.
  std::vector<std::pair<std::string, std::uint8_t>> subscriptions;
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
