#include "links/mqtt/retained_store.h"

#include "common/diag_log.h"
#include "common/json/value.h"

namespace vanto::mqtt {

RetainedStore::Outcome RetainedStore::store(std::string_view topic, std::string_view payload, std::uint8_t qos) {
  {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(std::string(topic));
    if (payload.empty()) {
      if (it != messages_.end()) messages_.erase(it);
      return Outcome::deleted;
    }
    if (it != messages_.end()) {
      it->second = RetainedMessage{std::string(payload), qos};
      return Outcome::stored;
    }
    if (messages_.size() < limit_) {
      messages_.emplace(std::string(topic), RetainedMessage{std::string(payload), qos});
      return Outcome::stored;
    }
    if (topic.starts_with(kPriorityPrefix)) {
      for (auto victim = messages_.begin(); victim != messages_.end(); ++victim) {
        if (!victim->first.starts_with(kPriorityPrefix)) {
          messages_.erase(victim);
          messages_.emplace(std::string(topic), RetainedMessage{std::string(payload), qos});
          return Outcome::stored;
        }
      }
    }
  }
  log_diag_event(DiagLevel::warn, "brq2_broker_retained_limit_reached",
                 json::Object{{"limit", static_cast<unsigned long long>(limit_)}});
  return Outcome::refused;
}

void RetainedStore::for_each(const std::function<bool(const std::string&, const RetainedMessage&)>& f) const {
  std::lock_guard lock(mutex_);
  for (const auto& [topic, message] : messages_) {
    if (!f(topic, message)) return;
  }
}

std::size_t RetainedStore::size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

}  // namespace vanto::mqtt
