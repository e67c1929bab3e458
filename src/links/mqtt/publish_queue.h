// The client link's outbound queue: the messages the page asks to publish
// (and the offline announcements queued when the link goes away), waiting
// for the one client task that writes them. Many producers, none of which
// ever waits; one consumer.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vanto::mqtt {

inline constexpr std::size_t kPublishQueueCapacity = 256;

// One message for the remote broker.
struct OutgoingPublish {
  std::string topic;
  std::string payload;  // bytes
  bool retain = false;
  bool qos1 = true;  // false: QoS 0
  friend bool operator==(const OutgoingPublish&, const OutgoingPublish&) = default;
};

class PublishQueue {
 public:
  explicit PublishQueue(std::size_t capacity = kPublishQueueCapacity) : capacity_(capacity) {}
  PublishQueue(const PublishQueue&) = delete;
  PublishQueue& operator=(const PublishQueue&) = delete;

  enum class Refusal { full, closed };
  // Fails at once when the queue holds `capacity` messages, or when either
  // end has been closed.
  std::expected<void, Refusal> try_send(OutgoingPublish message);
  // The producers' side is done: the consumer sees the queue closed once it
  // has taken what is left.
  void close_sending();
  // The consumer is gone: what is queued is dropped, every later send fails.
  void close_receiving();

  // The consumer's side.
  std::optional<OutgoingPublish> try_take();
  bool sending_closed() const;
  // Called after every accepted send and at close_sending, with no lock
  // held, from the producer's thread. Null: nobody is told.
  void set_notifier(std::function<void()> notify);

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<OutgoingPublish> messages_;  // guarded by mutex_
  bool sending_closed_ = false;           // guarded by mutex_
  bool receiving_closed_ = false;         // guarded by mutex_
  std::function<void()> notify_;          // guarded by mutex_
};

}  // namespace vanto::mqtt
