// The entries of a competition in log order, each packed into one record:
// its texts side by side behind a small header, in large blocks that never
// move. An open competition costs about its log's size instead of an Entry
// and four strings per line, reading the log allocates nothing per entry,
// and the id set can refer to the stored ids, which keep their place for
// as long as the entry is in the list.
#pragma once

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vault/entry.h"
#include "vault/entry_id_set.h"
#include "vault/mapped_block.h"

namespace vanto {

// The ids an entry replaces, read where they are stored.
class StoredIds {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    iterator() = default;
    std::string_view operator*() const noexcept { return {at_ + sizeof(std::uint32_t), size()}; }
    iterator& operator++() noexcept {
      at_ += sizeof(std::uint32_t) + size();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator copy = *this;
      ++*this;
      return copy;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    friend class StoredIds;
    explicit iterator(const char* at) noexcept : at_(at) {}
    std::uint32_t size() const noexcept {
      std::uint32_t n;
      std::memcpy(&n, at_, sizeof n);
      return n;
    }
    const char* at_ = nullptr;
  };

  StoredIds() = default;
  StoredIds(const char* begin, const char* end, std::uint32_t count) noexcept
      : begin_(begin), end_(end), count_(count) {}

  iterator begin() const noexcept { return iterator(begin_); }
  iterator end() const noexcept { return iterator(end_); }
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  std::vector<std::string> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const StoredIds& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  std::uint32_t count_ = 0;
};

// An entry's value as stored: its canonical text.
class StoredValue {
 public:
  StoredValue() = default;
  explicit StoredValue(std::string_view text) noexcept : text_(text) {}
  std::string_view text() const noexcept { return text_; }
  bool is_null() const noexcept { return text_ == "null"; }
  json::RawJson to_raw() const { return json::RawJson::from_canonical(std::string(text_)); }

 private:
  std::string_view text_;
};

// One stored entry, read in place; valid while the entry is in its list.
struct EntryView {
  std::string_view id;
  std::string_view key;
  StoredValue value;
  StoredIds replaces;
  std::string_view at;
  std::uint32_t id_hash = 0;  // EntryIdSet::hash_of(id), kept with the entry

  EntryIdSet::Key id_key() const noexcept { return EntryIdSet::key_of(id, id_hash); }
  Entry to_entry() const;
};

// The same text as write_json of the Entry it holds.
void write_json(json::Writer& w, const EntryView& e);
// The length of that text.
std::size_t entry_text_size(const EntryView& e) noexcept;

class EntryList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = EntryView;
    using difference_type = std::ptrdiff_t;
    using reference = EntryView;
    struct pointer {
      EntryView view;
      const EntryView* operator->() const noexcept { return &view; }
    };

    const_iterator() = default;
    EntryView operator*() const noexcept { return EntryList::view_of(*at_); }
    pointer operator->() const noexcept { return {**this}; }
    EntryView operator[](difference_type n) const noexcept { return EntryList::view_of(at_[n]); }
    const_iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator copy = *this;
      ++at_;
      return copy;
    }
    const_iterator& operator--() noexcept {
      --at_;
      return *this;
    }
    const_iterator operator--(int) noexcept {
      const_iterator copy = *this;
      --at_;
      return copy;
    }
    const_iterator& operator+=(difference_type n) noexcept {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) noexcept {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) noexcept { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) noexcept { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
      return a.at_ - b.at_;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;
    friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

   private:
    friend class EntryList;
    explicit const_iterator(const char* const* at) noexcept : at_(at) {}
    const char* const* at_ = nullptr;
  };

  EntryList() = default;
  EntryList(EntryList&&) noexcept = default;
  EntryList& operator=(EntryList&&) noexcept = default;
  EntryList(const EntryList&) = delete;  // copies would have new addresses
  EntryList& operator=(const EntryList&) = delete;

  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }
  EntryView operator[](std::size_t i) const noexcept {
    assert(i < size());
    return view_of(records_[i]);
  }
  EntryView back() const noexcept {
    assert(!empty());
    return view_of(records_.back());
  }

  const_iterator begin() const noexcept { return const_iterator(records_.data()); }
  const_iterator end() const noexcept { return const_iterator(records_.data() + records_.size()); }
  // The iterator at index i (i <= size()).
  const_iterator at(std::size_t i) const noexcept {
    assert(i <= size());
    return const_iterator(records_.data() + i);
  }

  // Adds an entry at the end; the others keep their place.
  void push_back(const Entry& e) { push_back(e.id, e.key, e.value.text(), e.replaces, e.at); }
  // The same from its parts; `replaces` is a range of texts.
  template <class Ids>
  void push_back(std::string_view id, std::string_view key, std::string_view value, const Ids& replaces,
                 std::string_view at);
  // Moves the entries of `other` to the end of this list; they keep their
  // place.
  void append(EntryList&& other);
  // Drops the entries whose flag is set (one flag per entry); the others
  // keep their place.
  void erase_marked(std::span<const std::uint8_t> marked);
  void reserve(std::size_t entries) { records_.reserve(entries); }
  // Room for about `bytes` of records made at once (the replay knows how
  // much it is about to read), and its unused end given back afterwards.
  void reserve_room(std::size_t bytes);
  void release_spare_room() noexcept;
  void clear() noexcept;

  // A copy of the entries as one vector.
  std::vector<Entry> to_vector() const;

  // The entry whose id is the text at `id`: the `id` of a view of this
  // list (which the id set of a log keeps), and nothing else.
  static EntryView view_at_id(const char* id) noexcept { return view_of(id - kHeader); }

 private:
  // A record: six 32-bit words (the id's hash; the sizes of id, key, value
  // and at; the number of replaced ids), then the four texts, then each
  // replaced id as a 32-bit size and its bytes; padded to 4 bytes.
  static constexpr std::size_t kHeader = 6 * sizeof(std::uint32_t);
  static EntryView view_of(const char* record) noexcept;
  char* allocate(std::size_t bytes);

  std::vector<MappedBlock> blocks_;
  std::vector<const char*, LargeBlockAllocator<const char*>> records_;  // in log order
  char* fill_ = nullptr;                                                // the free room of the last block
  char* limit_ = nullptr;
  std::size_t stored_ = 0;  // bytes in blocks, for the next block's size
};

template <class Ids>
void EntryList::push_back(std::string_view id, std::string_view key, std::string_view value, const Ids& replaces,
                          std::string_view at) {
  // Never met: every way in reads a text's length in 32 bits. Were it met,
  // failing loudly beats a record that reads back wrong.
  auto size32 = [](std::size_t n) {
    if (n > UINT32_MAX) throw std::length_error("an entry's text is 4 GiB or longer");
    return static_cast<std::uint32_t>(n);
  };
  std::size_t bytes = kHeader + id.size() + key.size() + value.size() + at.size();
  std::uint32_t count = 0;
  for (const auto& r : replaces) {
    bytes += sizeof(std::uint32_t) + std::string_view(r).size();
    ++count;
  }
  char* const record = allocate((bytes + 3) & ~std::size_t{3});
  const std::uint32_t header[6] = {EntryIdSet::hash_of(id), size32(id.size()), size32(key.size()),
                                   size32(value.size()),    size32(at.size()), count};
  std::memcpy(record, header, kHeader);
  char* p = record + kHeader;
  for (std::string_view text : {id, key, value, at}) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
  }
  for (const auto& r : replaces) {
    const std::string_view text(r);
    const std::uint32_t n = size32(text.size());
    std::memcpy(p, &n, sizeof n);
    if (n > 0) std::memcpy(p + sizeof n, text.data(), n);
    p += sizeof n + n;
  }
  records_.push_back(record);
}

inline EntryView EntryList::view_of(const char* record) noexcept {
  std::uint32_t h[6];
  std::memcpy(h, record, kHeader);
  const char* p = record + kHeader;
  EntryView v;
  v.id_hash = h[0];
  v.id = {p, h[1]};
  p += h[1];
  v.key = {p, h[2]};
  p += h[2];
  v.value = StoredValue(std::string_view(p, h[3]));
  p += h[3];
  v.at = {p, h[4]};
  p += h[4];
  const char* const ids = p;
  for (std::uint32_t i = 0; i < h[5]; ++i) {
    std::uint32_t n;
    std::memcpy(&n, p, sizeof n);
    p += sizeof n + n;
  }
  v.replaces = StoredIds(ids, p, h[5]);
  return v;
}

// The entries as one compact JSON array, written by `threads` threads side
// by side straight into the text, which is made once at its final size.
std::string entries_array_text(const EntryList& entries, std::size_t threads);

}  // namespace vanto
