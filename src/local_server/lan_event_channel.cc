#include "local_server/lan_event_channel.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vanto {

namespace asio = boost::asio;

namespace detail {

struct LanEventRing {
  std::mutex mutex;
  std::deque<LanEvent> kept;                   // guarded by mutex; at most kLanEventCapacity
  std::uint64_t first = 0;                     // guarded by mutex; sequence number of kept.front()
  bool closed = false;                         // guarded by mutex
  std::vector<std::function<void()>> waiters;  // guarded by mutex; woken by the next send or the close

  std::uint64_t end() const { return first + kept.size(); }

  void wake(std::unique_lock<std::mutex>& lock) {
    std::vector<std::function<void()>> now;
    now.swap(waiters);
    lock.unlock();
    for (auto& w : now) w();
  }
};

}  // namespace detail

LanEventSender::LanEventSender() : ring_(std::make_shared<detail::LanEventRing>()) {}

LanEventSender::~LanEventSender() {
  std::unique_lock lock(ring_->mutex);
  ring_->closed = true;
  ring_->wake(lock);
}

void LanEventSender::send(LanEvent event) const {
  std::unique_lock lock(ring_->mutex);
  ring_->kept.push_back(std::move(event));
  if (ring_->kept.size() > kLanEventCapacity) {
    ring_->kept.pop_front();
    ++ring_->first;
  }
  ring_->wake(lock);
}

LanEventReceiver LanEventSender::subscribe() const {
  std::lock_guard lock(ring_->mutex);
  return LanEventReceiver(ring_, ring_->end());
}

std::optional<LanReceived> LanEventReceiver::try_receive() {
  std::lock_guard lock(ring_->mutex);
  if (next_ < ring_->first) {
    LanReceived lagged;
    lagged.missed = ring_->first - next_;
    next_ = ring_->first;
    return lagged;
  }
  if (next_ < ring_->end()) {
    LanReceived r;
    r.event = ring_->kept[next_ - ring_->first];
    ++next_;
    return r;
  }
  if (ring_->closed) return LanReceived{std::nullopt, 0, true};
  return std::nullopt;
}

asio::awaitable<LanReceived> LanEventReceiver::receive() {
  for (;;) {
    if (auto r = try_receive()) co_return std::move(*r);
    if (co_await wait_for_message()) co_return LanReceived{std::nullopt, 0, true};
  }
}

asio::awaitable<bool> LanEventReceiver::wait_for_message() {
  return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      [ring = ring_, seen = next_](auto handler) {
        using Handler = decltype(handler);
        auto exec = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto shared = std::make_shared<Handler>(std::move(handler));
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Completes once, on the waiter's executor, whoever comes first:
        // a message, the close or a cancellation.
        auto complete = [shared, exec, slot, done](bool cancelled) mutable {
          if (done->exchange(true)) return;
          asio::post(exec, [shared, slot, cancelled]() mutable {
            slot.clear();
            std::move (*shared)(cancelled);
          });
        };
        if (slot.is_connected()) slot.assign([complete](asio::cancellation_type) mutable { complete(true); });
        std::unique_lock lock(ring->mutex);
        if (ring->closed || ring->end() > seen || seen < ring->first) {
          lock.unlock();
          complete(false);
          return;
        }
        ring->waiters.push_back([complete]() mutable { complete(false); });
      },
      asio::use_awaitable);
}

}  // namespace vanto
