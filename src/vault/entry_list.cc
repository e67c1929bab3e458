#include "vault/entry_list.h"

#include <unistd.h>

#include <algorithm>

namespace vanto {

Entry EntryView::to_entry() const {
  return Entry{std::string(id), std::string(key), value.to_raw(), replaces.to_vector(), std::string(at)};
}

void write_json(json::Writer& w, const EntryView& e) {
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("key");
  w.string(e.key);
  w.key("value");
  w.raw(e.value.text());
  w.key("replaces");
  w.begin_array();
  for (std::string_view r : e.replaces) w.string(r);
  w.end_array();
  w.key("at");
  w.string(e.at);
  w.end_object();
}

char* EntryList::allocate(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - fill_) < bytes) {
    // Blocks grow with the list, so that a small competition stays small
    // and a large one needs few mappings.
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = std::clamp<std::size_t>(stored_ / 4, std::size_t{64} << 10, std::size_t{4} << 20);
    size = std::max(size, (bytes + page - 1) / page * page);
    MappedBlock& block = blocks_.emplace_back(size);
    fill_ = block.data();
    limit_ = fill_ + size;
    stored_ += size;
  }
  char* const p = fill_;
  fill_ += bytes;
  return p;
}

void EntryList::append(EntryList&& other) {
  if (other.records_.empty() && other.blocks_.empty()) return;
  if (records_.empty() && blocks_.empty()) {
    *this = std::move(other);
    return;
  }
  records_.insert(records_.end(), other.records_.begin(), other.records_.end());
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  for (MappedBlock& b : other.blocks_) blocks_.push_back(std::move(b));
  if (!other.blocks_.empty()) {
    // Later entries go into the spare room of the last block, now ours.
    fill_ = other.fill_;
    limit_ = other.limit_;
  }
  stored_ += other.stored_;
  other.clear();
}

void EntryList::erase_marked(std::span<const std::uint8_t> marked) {
  assert(marked.size() == records_.size());
  std::size_t out = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!marked[i]) records_[out++] = records_[i];
  }
  records_.resize(out);
}

void EntryList::clear() noexcept {
  decltype(records_)().swap(records_);
  blocks_.clear();
  fill_ = limit_ = nullptr;
  stored_ = 0;
}

std::vector<Entry> EntryList::to_vector() const {
  std::vector<Entry> out;
  out.reserve(size());
  for (const EntryView e : *this) out.push_back(e.to_entry());
  return out;
}

}  // namespace vanto
