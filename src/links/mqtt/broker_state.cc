/*
 * Implements the broker's shared signals, outbound queues and session registry. Producers append
 * encoded packets to a session's queue, and its consumer swaps out everything waiting as one
 * batch, being woken only after a take that found nothing. Registering a client puts its queue and
 * kick signal in the registry under the exclusive lock and hands shared copies to the caller, so
 * both outlive the session's removal. Waiters, notifiers and onClientsChanged run after the locks
 * here are released, because they may call back into the same objects.
 */
#include "links/mqtt/broker_state.h"

#include <algorithm>
#include <chrono>

namespace vanto::mqtt {
namespace {

constexpr std::size_t kRecycledCapacity = 64 * 1024;

}  // namespace

void BrokerSignal::set() {
  std::map<std::uint64_t, std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    // The flag changes under the mutex, so a concurrent add_waiter either gets its waiter into the
    // map before the swap or sees the flag and calls it itself. Repeated calls return here and
    // call nobody twice.
    if (set_.exchange(true, std::memory_order_acq_rel)) return;
    now.swap(waiters_);
  }
  // Waiters run on the thread that called set(). remove_waiter can return while one of them is
  // still running, so a waiter must own, or hold weakly, whatever it touches.
  for (auto& [id, waiter] : now) waiter();
}

std::uint64_t BrokerSignal::add_waiter(std::function<void()> waiter) {
  {
    std::lock_guard lock(mutex_);
    if (!set_.load(std::memory_order_acquire)) {
      const std::uint64_t id = next_id_++;
      waiters_.emplace(id, std::move(waiter));
      return id;
    }
  }
  waiter();
  return 0;
}

void BrokerSignal::remove_waiter(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  waiters_.erase(id);
}

bool OutboundQueue::push(std::string_view packet, bool within, std::size_t share, std::size_t id_offset,
                         std::uint16_t id) {
  bool wake = false;
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    const std::size_t counted = pending_.size() + in_flight_;
    // A packet larger than the share still goes, alone; one larger than the
    // limit could never go.
    const std::size_t room = within && counted != 0 ? std::min(share, limit_) : limit_;
    // With a limit of 1048576, a share of 262144 and 200000 bytes counted, a packet of 100000 is
    // turned down by send_within, since 300000 passes the share, yet accepted by try_send.
    if (counted + packet.size() > room) {
      if (within && counted != 0) return false;
      // What waits is freed at once; the batch being written goes with the session.
      closed_ = overflowed_ = true;
      std::string().swap(pending_);
      waiting_ = false;
      wake = has_notifier_;
    } else {
      const std::size_t at = pending_.size();
      pending_.append(packet);
      if (id_offset != 0) {
        // The id goes in high byte first, as MQTT sends it: 0x1234 becomes 0x12, 0x34. The caller
        // must give an offset with two bytes inside the packet; offset 0 means no id is written.
        pending_[at + id_offset] = static_cast<char>(id >> 8);
        pending_[at + id_offset + 1] = static_cast<char>(id & 0xFF);
      }
      wake = waiting_ && has_notifier_;
      waiting_ = false;
      queued = true;
    }
  }
  // notify_ is set under the lock before has_notifier_ or waiting_ can be
  // seen, and never changes afterwards.
  if (wake) notify_();
  return queued;
}

bool OutboundQueue::try_send(std::string_view packet) { return push(packet, false, 0, 0, 0); }

bool OutboundQueue::try_send(std::string_view packet, std::size_t id_offset, std::uint16_t id) {
  return push(packet, false, 0, id_offset, id);
}

bool OutboundQueue::send_within(std::string_view packet, std::size_t share) { return push(packet, true, share, 0, 0); }

bool OutboundQueue::take_all(std::string& batch) {
  // The consumer's written buffer comes back as the next pending one, so
  // steady traffic allocates nothing; one grown by a burst is let go.
  if (batch.capacity() > kRecycledCapacity) {
    std::string().swap(batch);
  } else {
    batch.clear();
  }
  std::lock_guard lock(mutex_);
  batch.swap(pending_);
  // The batch keeps counting against the limit while it is being written, and the next take
  // replaces the figure. A slow socket therefore cannot hide a full batch from push.
  in_flight_ = batch.size();
  if (batch.empty()) {
    // Packets queued before close() are still handed out; false comes only on the take after them.
    if (closed_) return false;
    waiting_ = true;
  }
  return true;
}

void OutboundQueue::set_notifier(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
  has_notifier_ = static_cast<bool>(notify_);
}

void OutboundQueue::close() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    waiting_ = false;
    // A close wakes the consumer even when no wake-up is armed, so that one busy with something
    // else also learns of it.
    wake = has_notifier_;
  }
  if (wake) notify_();
}

bool OutboundQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool OutboundQueue::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

std::size_t OutboundQueue::counted_bytes() const {
  std::lock_guard lock(mutex_);
  return pending_.size() + in_flight_;
}

std::uint16_t BrokerSession::take_packet_id() {
  std::uint16_t id = nextPacketId.load(std::memory_order_relaxed);
  std::uint16_t next;
  do {
    // A failed exchange reloads `id`, so `next` is worked out again and two threads never take the
    // same step. After 65535 comes 1, because MQTT forbids packet id 0.
    next = id == 65535 ? 1 : static_cast<std::uint16_t>(id + 1);
  } while (!nextPacketId.compare_exchange_weak(id, next, std::memory_order_relaxed));
  return id;
}

std::uint64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<Registration> register_broker_session(BrokerState& state, std::string client_id, std::string ip) {
  const std::uint64_t connId = state.nextConnId.fetch_add(1);
  auto outbound = std::make_shared<OutboundQueue>(state.limits.outbound_bytes);
  auto kick = std::make_shared<BrokerSignal>();
  const std::uint64_t now = wall_clock_ms();
  std::unique_ptr<BrokerSession> displaced;
  {
    std::unique_lock lock(state.sessions_mutex);
    if (!client_id.empty()) {
      // Takeover and insertion share one exclusive lock, so a non-empty client id is registered at
      // most once and the search can stop at the first match. Clients with an empty id never
      // displace each other.
      for (auto it = state.sessions.begin(); it != state.sessions.end(); ++it) {
        if (it->second->clientId == client_id) {
          displaced = std::move(it->second);
          state.sessions.erase(it);
          break;
        }
      }
    }
    // A takeover has just freed a place, so it succeeds even at the limit. With 128 sessions
    // allowed and 128 registered, a new client id is refused while a known one gets in.
    if (!displaced && state.sessions.size() >= state.limits.max_sessions) return std::nullopt;
    auto session = std::make_unique<BrokerSession>();
    session->connId = connId;
    session->clientId = std::move(client_id);
    session->ip = std::move(ip);
    session->outbound = outbound;
    session->kick = kick;
    session->connectedAtMs = now;
    session->lastSeenMs = now;
    session->lastNotifyMs = now;
    state.sessions.emplace(connId, std::move(session));
  }
  if (displaced) {
    // Kicked before its queue closes, so that its close sees the kick and keeps the will back.
    displaced->kick->set();
    displaced->outbound->close();
  }
  if (state.onClientsChanged) state.onClientsChanged();
  return Registration{std::move(outbound), connId, std::move(kick)};
}

bool remove_broker_session(BrokerState& state, std::uint64_t connId) {
  std::unique_ptr<BrokerSession> removed;
  {
    std::unique_lock lock(state.sessions_mutex);
    auto it = state.sessions.find(connId);
    // A session that was taken over is already gone from the map, so its own later removal ends
    // here without a second onClientsChanged.
    if (it == state.sessions.end()) return false;
    removed = std::move(it->second);
    state.sessions.erase(it);
  }
  removed->outbound->close();
  if (state.onClientsChanged) state.onClientsChanged();
  return true;
}

}  // namespace vanto::mqtt
