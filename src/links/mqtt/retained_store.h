// The retained messages of one running broker, by topic: at most 2048
// topics, kept in memory only. Each keeps the QoS it was published with, so
// a replay goes out at the smaller of that and the subscriber's grant.
// Topics under "brisquard/" take priority: when the store is full, a new one
// evicts a topic outside that prefix; other new topics are not stored.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vanto::mqtt {

inline constexpr std::size_t kRetainedLimit = 2048;
inline constexpr std::string_view kPriorityPrefix = "brisquard/";

struct RetainedMessage {
  std::string payload;
  std::uint8_t qos = 0;  // as published, 0..2
};

class RetainedStore {
 public:
  explicit RetainedStore(std::size_t limit = kRetainedLimit) : limit_(limit) {}
  RetainedStore(const RetainedStore&) = delete;
  RetainedStore& operator=(const RetainedStore&) = delete;

  enum class Outcome { stored, deleted, refused };
  // An empty payload deletes the topic. A refusal logs the limit's warning.
  Outcome store(std::string_view topic, std::string_view payload, std::uint8_t qos);

  // Calls f(topic, message) for each stored message under the store's lock,
  // until f returns false. f must not call back into the store.
  void for_each(const std::function<bool(const std::string&, const RetainedMessage&)>& f) const;
  std::size_t size() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, RetainedMessage> messages_;  // guarded by mutex_
};

}  // namespace vanto::mqtt
