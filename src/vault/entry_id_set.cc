#include "vault/entry_id_set.h"

namespace vanto {

std::size_t EntryIdSet::size() const noexcept {
  std::size_t n = 0;
  for (const auto& s : shards_) n += s.size();
  return n;
}

void EntryIdSet::clear() noexcept {
  for (auto& s : shards_) s.clear();
}

}  // namespace vanto
