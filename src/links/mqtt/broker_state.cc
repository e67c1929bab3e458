#include "links/mqtt/broker_state.h"

#include <chrono>

namespace vanto::mqtt {

void BrokerSignal::set() {
  std::map<std::uint64_t, std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    if (set_.exchange(true, std::memory_order_acq_rel)) return;
    now.swap(waiters_);
  }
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

bool OutboundQueue::push(std::string packet, bool counted) {
  std::function<void()>* notify = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || (counted && counted_ >= capacity_)) return false;
    packets_.emplace_back(std::move(packet), counted);
    if (counted) ++counted_;
    if (waiting_) {
      waiting_ = false;
      notify = &notify_;
    }
  }
  // notify_ is set once before any send and never changes afterwards.
  if (notify && *notify) (*notify)();
  return true;
}

bool OutboundQueue::try_send(std::string packet) { return push(std::move(packet), true); }

bool OutboundQueue::send_reply(std::string packet) { return push(std::move(packet), false); }

bool OutboundQueue::take_all(std::string& out, std::size_t& taken) {
  std::lock_guard lock(mutex_);
  taken = packets_.size();
  for (auto& [bytes, counted] : packets_) out.append(bytes);
  packets_.clear();
  counted_ = 0;
  if (taken == 0) {
    if (closed_) return false;
    waiting_ = true;
  }
  return true;
}

void OutboundQueue::set_notifier(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void OutboundQueue::close() {
  std::function<void()>* notify = nullptr;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (waiting_) {
      waiting_ = false;
      notify = &notify_;
    }
  }
  if (notify && *notify) (*notify)();
}

bool OutboundQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::uint16_t BrokerSession::take_packet_id() {
  std::uint16_t id = nextPacketId.load(std::memory_order_relaxed);
  std::uint16_t next;
  do {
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
  auto outbound = std::make_shared<OutboundQueue>();
  auto kick = std::make_shared<BrokerSignal>();
  const std::uint64_t now = wall_clock_ms();
  std::unique_ptr<BrokerSession> displaced;
  {
    std::unique_lock lock(state.sessions_mutex);
    if (!client_id.empty()) {
      for (auto it = state.sessions.begin(); it != state.sessions.end(); ++it) {
        if (it->second->clientId == client_id) {
          displaced = std::move(it->second);
          state.sessions.erase(it);
          break;
        }
      }
    }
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
    if (it == state.sessions.end()) return false;
    removed = std::move(it->second);
    state.sessions.erase(it);
  }
  removed->outbound->close();
  if (state.onClientsChanged) state.onClientsChanged();
  return true;
}

}  // namespace vanto::mqtt
