// The retained messages of one running broker, by topic, kept in memory
// only: at most 2048 topics and 4 MiB of topics and payloads together, far
// above a venue's few retained messages per piste. Each keeps the QoS it
// was published with, so a replay goes out at the smaller of that and the
// subscriber's grant. Topics under "brisquard/" take priority: when the
// store is full, a new one evicts topics outside that prefix until it fits;
// other new topics are not stored.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vanto::mqtt {

inline constexpr std::size_t kRetainedLimit = 2048;
inline constexpr std::size_t kRetainedByteLimit = std::size_t(4) << 20;
inline constexpr std::string_view kPriorityPrefix = "brisquard/";

struct RetainedMessage {
  std::string payload;
  std::uint8_t qos = 0;  // as published, 0..2
};

class RetainedStore {
 public:
  explicit RetainedStore(std::size_t limit = kRetainedLimit, std::size_t byte_limit = kRetainedByteLimit)
      : limit_(limit), byte_limit_(byte_limit) {}
  RetainedStore(const RetainedStore&) = delete;
  RetainedStore& operator=(const RetainedStore&) = delete;

  enum class Outcome { stored, deleted, refused };
  // An empty payload deletes the topic. A refusal logs the limits' warning;
  // a stored topic whose new payload is refused is deleted, so that no
  // subscriber is handed the older state as current.
  Outcome store(std::string_view topic, std::string_view payload, std::uint8_t qos);

  // Calls f(topic, message) for each stored message, in topic order, after
  // the topic `after` (from the first when absent), under the store's
  // lock, until f returns false. f must not call back into the store.
  void for_each(const std::function<bool(const std::string&, const RetainedMessage&)>& f,
                std::optional<std::string_view> after = std::nullopt) const;
  std::size_t size() const;
  std::size_t bytes() const;  // topics and payloads

 private:
  using Map = std::map<std::string, RetainedMessage, std::less<>>;
  // The first stored topic outside the priority prefix, or end.
  Map::iterator first_evictable();
  void erase(Map::iterator it);

  const std::size_t limit_;
  const std::size_t byte_limit_;
  mutable std::mutex mutex_;
  Map messages_;           // guarded by mutex_
  std::size_t bytes_ = 0;  // guarded by mutex_
};

}  // namespace vanto::mqtt
