/*
 * Walks the shards one by one without locking, so no thread may be inserting meanwhile.
 */
#include "vault/entry_id_set.h"

namespace vanto {

std::size_t EntryIdSet::size() const noexcept {
  std::size_t n = 0;
  for (const Shard& s : shards_) n += s.ids.size();
  return n;
}

void EntryIdSet::clear() noexcept {
  for (Shard& s : shards_) s.ids.clear();
}

}  // namespace vanto
