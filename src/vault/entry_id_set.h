// The set of entry ids of one competition, as views of the ids held by
// the entries themselves (an EntryList keeps them in place), so that a
// million entries do not cost a million more strings.
//
// Split into shards by hash so that a large log's ids can be collected by
// several threads at once, each thread filling its own shard in log order.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include <boost/unordered/unordered_flat_set.hpp>

#include "vault/mapped_block.h"

namespace vanto {

class EntryIdSet {
 public:
  static constexpr std::size_t kShards = 16;

  // An id as the set holds it: where its bytes lie and its hash, in the
  // room of a string_view. An id is shorter than 4 GiB (the JSON reader
  // counts a string's bytes in 32 bits).
  struct Key {
    const char* data;
    std::uint32_t size;
    std::uint32_t hash;
    std::string_view view() const noexcept { return {data, size}; }
  };
  static std::uint32_t hash_of(std::string_view id) noexcept {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(id));
  }
  static Key key_of(std::string_view id) noexcept { return key_of(id, hash_of(id)); }
  // With the hash already known (hash_of(id)).
  static Key key_of(std::string_view id, std::uint32_t hash) noexcept {
    assert(id.size() <= UINT32_MAX);
    return {id.data(), static_cast<std::uint32_t>(id.size()), hash};
  }
  static std::size_t shard_of(const Key& k) noexcept { return k.hash >> 28; }

  bool contains(std::string_view id) const {
    const Key k = key_of(id);
    return shards_[shard_of(k)].ids.contains(k);
  }
  // The id as the set holds it (its bytes where they were inserted from),
  // or nullptr.
  const Key* find(std::string_view id) const {
    const Key k = key_of(id);
    const auto& shard = shards_[shard_of(k)].ids;
    auto it = shard.find(k);
    return it == shard.end() ? nullptr : &*it;
  }
  // `id` must stay where it is while it is in the set. Returns whether it
  // was new.
  bool insert(std::string_view id) { return insert(key_of(id)); }
  bool insert(const Key& k) { return shards_[shard_of(k)].ids.insert(k).second; }
  // The same for a key of `shard`; one thread per shard may fill the set
  // at once.
  bool insert_into_shard(std::size_t shard, const Key& k) {
    assert(shard_of(k) == shard);
    return shards_[shard].ids.insert(k).second;
  }
  void reserve_shard(std::size_t shard, std::size_t n) { shards_[shard].ids.reserve(n); }

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  void clear() noexcept;

 private:
  struct Hash {
    std::size_t operator()(const Key& k) const noexcept { return k.hash; }  // the set mixes it further
  };
  struct Equal {
    bool operator()(const Key& a, const Key& b) const noexcept {
      return a.hash == b.hash && a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0;
    }
  };
  // A cache line each: the threads that fill shards side by side would
  // otherwise pass the lines holding their sets' counts back and forth.
  struct alignas(64) Shard {
    boost::unordered_flat_set<Key, Hash, Equal, LargeBlockAllocator<Key>> ids;
  };
  std::array<Shard, kShards> shards_;
};

}  // namespace vanto
