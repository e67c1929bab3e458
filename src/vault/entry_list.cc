#include "vault/entry_list.h"

namespace vanto {

std::size_t EntryList::chunk_of(std::size_t i) const {
  assert(i < size_);
  // The last chunk whose start is <= i.
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
}

const Entry& EntryList::operator[](std::size_t i) const {
  const std::size_t c = chunk_of(i);
  return chunks_[c][i - starts_[c]];
}

Entry& EntryList::operator[](std::size_t i) {
  const std::size_t c = chunk_of(i);
  return chunks_[c][i - starts_[c]];
}

EntryList::const_iterator EntryList::at(std::size_t i) const {
  assert(i <= size_);
  if (i == size_) return end();
  const std::size_t c = chunk_of(i);
  return {&chunks_, c, i - starts_[c]};
}

void EntryList::push_back(Entry e) {
  if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
    // Grow geometrically so that the chunks stay few.
    std::vector<Entry> chunk;
    chunk.reserve(std::max<std::size_t>(256, size_ / 2));
    starts_.push_back(size_);
    chunks_.push_back(std::move(chunk));
  }
  chunks_.back().push_back(std::move(e));  // never reallocates: there was room
  ++size_;
}

void EntryList::adopt(std::vector<Entry> chunk) {
  if (chunk.empty()) return;
  starts_.push_back(size_);
  size_ += chunk.size();
  chunks_.push_back(std::move(chunk));
}

void EntryList::clear() noexcept {
  chunks_.clear();
  starts_.clear();
  size_ = 0;
}

}  // namespace vanto
