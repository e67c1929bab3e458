/*
 * Hands messages from producer threads to one consumer through a mutex-guarded deque whose two
 * ends close separately. try_send and close_sending copy the notifier under the lock and call it
 * after unlocking, so it may call back into the queue.
 */
#include "links/mqtt/publish_queue.h"

#include <utility>

namespace vanto::mqtt {

std::expected<void, PublishQueue::Refusal> PublishQueue::try_send(OutgoingPublish message) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (sending_closed_ || receiving_closed_) return std::unexpected(Refusal::closed);
    if (messages_.size() >= capacity_) return std::unexpected(Refusal::full);
    messages_.push_back(std::move(message));
    notify = notify_;
  }
  if (notify) notify();
  return {};
}

void PublishQueue::close_sending() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    sending_closed_ = true;
    notify = notify_;
  }
  if (notify) notify();
}

void PublishQueue::close_receiving() {
  std::lock_guard lock(mutex_);
  receiving_closed_ = true;
  messages_.clear();
  // A producer that copied the notifier earlier may still call it after this returns.
  notify_ = nullptr;
}

std::optional<OutgoingPublish> PublishQueue::try_take() {
  std::lock_guard lock(mutex_);
  // Empty does not mean finished: more may come until sending_closed is true.
  if (messages_.empty()) return std::nullopt;
  OutgoingPublish front = std::move(messages_.front());
  messages_.pop_front();
  return front;
}

bool PublishQueue::sending_closed() const {
  std::lock_guard lock(mutex_);
  return sending_closed_;
}

void PublishQueue::set_notifier(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

}  // namespace vanto::mqtt
