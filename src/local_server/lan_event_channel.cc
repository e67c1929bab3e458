#include "local_server/lan_event_channel.h"

#include <deque>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vanto {

namespace asio = boost::asio;

namespace detail {

// One receive that waits: a timer that never expires, cancelled by the next
// send or the close. Its pending wait belongs to the timer's I/O context, so
// a context torn down with streams still waiting destroys them; the ring
// only points at waiters weakly and owns none of them.
struct LanEventWaiter {
  explicit LanEventWaiter(const asio::any_io_executor& exec) : timer(exec, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;  // started and cancelled only under the ring's mutex
};

struct LanEventRing : std::enable_shared_from_this<LanEventRing> {
  std::mutex mutex;
  std::deque<LanEvent> kept;                           // guarded by mutex; at most kLanEventCapacity
  std::uint64_t first = 0;                             // guarded by mutex; sequence number of kept.front()
  bool closed = false;                                 // guarded by mutex
  std::vector<std::weak_ptr<LanEventWaiter>> waiters;  // guarded by mutex; woken by the next send or the close

  std::uint64_t end() const { return first + kept.size(); }

  // The waiters' timers are cancelled on their own executors, under the
  // mutex, so a wake cannot slip in between a waiter's check and its wait.
  void wake(std::unique_lock<std::mutex>& lock) {
    std::vector<std::weak_ptr<LanEventWaiter>> now;
    now.swap(waiters);
    lock.unlock();
    for (auto& weak : now) {
      if (auto w = weak.lock()) {
        asio::post(w->timer.get_executor(), [ring = shared_from_this(), w] {
          std::lock_guard cancel_lock(ring->mutex);
          w->timer.cancel();
        });
      }
    }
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
  auto waiter = std::make_shared<detail::LanEventWaiter>(co_await asio::this_coro::executor);
  auto start = [ring = ring_, waiter, seen = next_](auto handler) {
    std::lock_guard lock(ring->mutex);
    if (ring->closed || ring->end() > seen || seen < ring->first) {
      waiter->timer.expires_at(asio::steady_timer::time_point::min());  // something is there: complete at once
    } else {
      // Cancelled waits leave expired entries until the next wake; dropped
      // whenever the list doubles, so a registration stays O(1) on average.
      const std::size_t n = ring->waiters.size();
      if (n >= 64 && (n & (n - 1)) == 0) std::erase_if(ring->waiters, [](const auto& w) { return w.expired(); });
      ring->waiters.push_back(waiter);
    }
    // The handler brings the task's cancellation slot along, so a stream's
    // end cancels the timer's wait itself.
    waiter->timer.async_wait(std::move(handler));
  };
  auto token = asio::as_tuple(asio::use_awaitable);
  co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(start, token);
  co_return (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
}

}  // namespace vanto
