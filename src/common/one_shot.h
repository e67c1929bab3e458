// A one-shot signal without a value: the sender fires it once; the receiver
// learns that it fired, or that the sender was dropped without firing
// (both count as fired). A signal sent before anyone waits stays pending.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vanto {

class OneShot {
  struct State {
    std::mutex mutex;
    bool fired = false;                          // guarded by mutex
    std::vector<std::function<void()>> waiters;  // guarded by mutex
    void fire() {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        if (fired) return;
        fired = true;
        now.swap(waiters);
      }
      for (auto& w : now) w();
    }
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        drop();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { drop(); }
    void send() { drop(); }

   private:
    void drop() {
      if (auto s = std::move(state_)) s->fire();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    bool fired() const {
      std::lock_guard lock(state_->mutex);
      return state_->fired;
    }
    // Calls `f` once the signal fired (at once, on this thread, when it already did).
    void on_fire(std::function<void()> f) const {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->fired) {
          state_->waiters.push_back(std::move(f));
          return;
        }
      }
      f();
    }
    // Resumes the awaiting task on its own executor once the signal fired.
    boost::asio::awaitable<void> wait() const {
      return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
          [state = state_](auto handler) {
            auto exec = boost::asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            Receiver(state).on_fire([exec, shared] { boost::asio::post(exec, [shared] { (*shared)(); }); });
          },
          boost::asio::use_awaitable);
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace vanto
