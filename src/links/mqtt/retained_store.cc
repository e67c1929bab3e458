/*
 * Keeps the latest retained payload of each topic in a sorted map, with a running byte count
 * beside it. store is the one way in: it deletes, replaces or adds, evicting other topics first
 * when a priority topic lacks room. The sorted order serves both the search for a victim and the
 * resuming of for_each after a given topic.
 */
#include "links/mqtt/retained_store.h"

#include "common/diag_log.h"
#include "common/json/value.h"

namespace vanto::mqtt {
namespace {

// Every topic under the priority prefix sorts from the prefix itself up to
// this one, its last byte '/' raised to '0'.
constexpr std::string_view kPriorityEnd = "brisquard0";
static_assert(kPriorityEnd.substr(0, 9) == kPriorityPrefix.substr(0, 9) && kPriorityPrefix.back() + 1 == '0');

}  // namespace

// If the first topic has the prefix, the whole priority block starts there and one lookup jumps
// over it. Victims therefore go in topic order, not by age.
RetainedStore::Map::iterator RetainedStore::first_evictable() {
  auto first = messages_.begin();
  if (first == messages_.end() || !first->first.starts_with(kPriorityPrefix)) return first;
  return messages_.lower_bound(kPriorityEnd);
}

void RetainedStore::erase(Map::iterator it) {
  // Counted before the erase, which invalidates `it`.
  bytes_ -= it->first.size() + it->second.payload.size();
  messages_.erase(it);
}

RetainedStore::Outcome RetainedStore::store(std::string_view topic, std::string_view payload, std::uint8_t qos) {
  {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(topic);
    if (payload.empty()) {
      if (it != messages_.end()) erase(it);
      return Outcome::deleted;
    }
    const bool stored = it != messages_.end();
    const std::size_t old_bytes = stored ? it->first.size() + it->second.payload.size() : 0;
    const std::size_t new_bytes = topic.size() + payload.size();
    // A replaced message's bytes count as freed: with a limit of 100, 90 in use, 30 old and 35
    // new, the total is 95 and fits. Each call reads the current totals, so evictions show at
    // once.
    auto fits = [&] {
      return messages_.size() + (stored ? 0 : 1) <= limit_ && bytes_ - old_bytes + new_bytes <= byte_limit_;
    };
    // The topic itself is under the prefix, so it is never its own victim.
    if (!fits() && topic.starts_with(kPriorityPrefix)) {
      // The victim is looked up afresh because erasing invalidates its iterator; `it` stays valid,
      // as a map erase touches no other element.
      for (auto victim = first_evictable(); !fits() && victim != messages_.end(); victim = first_evictable()) {
        erase(victim);
      }
    }
    if (fits()) {
      bytes_ = bytes_ - old_bytes + new_bytes;
      if (stored) {
        it->second = RetainedMessage{std::string(payload), qos};
      } else {
        messages_.emplace(std::string(topic), RetainedMessage{std::string(payload), qos});
      }
      return Outcome::stored;
    }
    if (stored) erase(it);
  }
  // Logged after the lock is released, so other threads do not wait for it.
  log_diag_event(DiagLevel::warn, "brq2_broker_retained_limit_reached",
                 json::Object{{"limit", static_cast<unsigned long long>(limit_)},
                              {"byteLimit", static_cast<unsigned long long>(byte_limit_)}});
  return Outcome::refused;
}

void RetainedStore::for_each(const std::function<bool(const std::string&, const RetainedMessage&)>& f,
                             std::optional<std::string_view> after) const {
  std::lock_guard lock(mutex_);
  // upper_bound skips `after` itself, and finds the right place even if that topic has since been
  // deleted.
  for (auto it = after ? messages_.upper_bound(*after) : messages_.begin(); it != messages_.end(); ++it) {
    if (!f(it->first, it->second)) return;
  }
}

std::size_t RetainedStore::size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

std::size_t RetainedStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace vanto::mqtt
