// The set of entry ids of one competition, as views of the ids held by
// the entries themselves (an EntryList keeps them in place), so that a
// million entries do not cost a million more strings.
//
// Split into shards by hash so that a large log's ids can be collected by
// several threads at once, each thread filling its own shard in log order.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include <boost/unordered/unordered_flat_set.hpp>

namespace vanto {

class EntryIdSet {
 public:
  static constexpr std::size_t kShards = 16;

  static std::size_t hash(std::string_view id) noexcept { return std::hash<std::string_view>{}(id); }
  static std::size_t shard_of(std::size_t hash) noexcept { return hash >> 60; }

  bool contains(std::string_view id) const { return shards_[shard_of(hash(id))].contains(id); }
  // `id` must stay where it is while it is in the set. Returns whether it
  // was new.
  bool insert(std::string_view id) { return shards_[shard_of(hash(id))].insert(id).second; }
  // The same for an id known to belong to `shard`; one thread per shard
  // may fill the set at once.
  bool insert_into_shard(std::size_t shard, std::string_view id) { return shards_[shard].insert(id).second; }
  void reserve_shard(std::size_t shard, std::size_t n) { shards_[shard].reserve(n); }

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  void clear() noexcept;

 private:
  struct Hash {
    std::size_t operator()(std::string_view s) const noexcept { return EntryIdSet::hash(s); }
  };
  std::array<boost::unordered_flat_set<std::string_view, Hash>, kShards> shards_;
};

}  // namespace vanto
