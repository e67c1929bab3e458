// The entries of a competition in log order, stored in chunks that never
// move: an entry keeps its address for as long as it is in the list, so the
// id set can refer to the entries' ids instead of copying them, and a large
// log read by several threads becomes one list without moving its entries.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <vector>

#include "vault/entry.h"

namespace vanto {

class EntryList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    const_iterator() = default;
    reference operator*() const { return (*chunks_)[chunk_][offset_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++offset_ == (*chunks_)[chunk_].size()) {
        offset_ = 0;
        ++chunk_;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator copy = *this;
      ++*this;
      return copy;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.chunk_ == b.chunk_ && a.offset_ == b.offset_;
    }

   private:
    friend class EntryList;
    const_iterator(const std::vector<std::vector<Entry>>* chunks, std::size_t chunk, std::size_t offset)
        : chunks_(chunks), chunk_(chunk), offset_(offset) {}
    const std::vector<std::vector<Entry>>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
  };

  EntryList() = default;
  EntryList(EntryList&&) noexcept = default;
  EntryList& operator=(EntryList&&) noexcept = default;
  EntryList(const EntryList&) = delete;  // copies would have new addresses
  EntryList& operator=(const EntryList&) = delete;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Entry& operator[](std::size_t i) const;
  Entry& operator[](std::size_t i);
  const Entry& back() const {
    assert(!empty());
    return chunks_.back().back();
  }

  const_iterator begin() const { return {&chunks_, 0, 0}; }
  const_iterator end() const { return {&chunks_, chunks_.size(), 0}; }
  // The iterator at index i (i <= size()).
  const_iterator at(std::size_t i) const;

  // Adds an entry at the end; the others keep their addresses.
  void push_back(Entry e);
  // Appends the entries of `chunk` without moving them. Its spare capacity
  // serves later push_backs.
  void adopt(std::vector<Entry> chunk);
  void clear() noexcept;

  // A copy of the entries as one vector.
  std::vector<Entry> to_vector() const { return std::vector<Entry>(begin(), end()); }

 private:
  std::size_t chunk_of(std::size_t i) const;

  std::vector<std::vector<Entry>> chunks_;  // never empty; push_back fills only the last
  std::vector<std::size_t> starts_;         // index of each chunk's first entry
  std::size_t size_ = 0;
};

}  // namespace vanto
