#include "links/cyrano_piste_map.h"

#include <cassert>

namespace vanto {

CyranoPisteMap::CyranoPisteMap(std::size_t capacity) : capacity_(capacity) { assert(capacity_ > 0); }

std::string& CyranoPisteMap::operator[](std::string_view piste) {
  if (auto known = index_.find(piste); known != index_.end()) {
    // Moving the node keeps its iterator and the view of its key valid.
    order_.splice(order_.begin(), order_, known->second);
    return known->second->second;
  }
  if (order_.size() >= capacity_) {
    index_.erase(std::string_view(order_.back().first));
    order_.pop_back();
  }
  order_.emplace_front(std::string(piste), std::string());
  index_.emplace(std::string_view(order_.front().first), order_.begin());
  return order_.front().second;
}

std::optional<std::string> CyranoPisteMap::sender_of(std::string_view piste) const {
  const auto known = index_.find(piste);
  if (known == index_.end()) return std::nullopt;
  return known->second->second;
}

void CyranoPisteMap::clear() {
  // Fresh containers: clear() alone would keep the index's buckets.
  index_ = {};
  order_ = {};
}

}  // namespace vanto
