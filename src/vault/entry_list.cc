/*
 * Stores entries as packed records in large blocks and turns them back into JSON or Entry objects.
 * `records_` holds one pointer per entry in log order, while the bytes lie in `blocks_`;
 * reordering or dropping entries touches only the pointers. `fill_` and `limit_` bound the free
 * room of the last block alone, so whatever adds a block leaves the rest of the earlier one
 * unused. The array writer first measures the entries, then lets each thread write its own stretch
 * of the text, which works only while `entry_text_size` and `write_json` agree.
 */
#include "vault/entry_list.h"

#include <algorithm>
#include <atomic>

#include "vault/run_parallel.h"

namespace vanto {

Entry EntryView::to_entry() const {
  return Entry{std::string(id), std::string(key), value.to_raw(), replaces.to_vector(), std::string(at)};
}

// Key order must stay that of Entry's record declaration, since log lines are written from either
// type. The value is already JSON, so it goes in raw; as a string it would be quoted again.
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

std::size_t entry_text_size(const EntryView& e) noexcept {
  // The frame has no quotes around the texts, so `string_text_size` has to count them. With id a,
  // key k, value 1, at t and no replaced ids: 43 + 3 + 3 + 1 + 3 = 53 bytes.
  static constexpr std::string_view kFrame = R"({"id":,"key":,"value":,"replaces":[],"at":})";
  std::size_t n = kFrame.size() + json::string_text_size(e.id) + json::string_text_size(e.key) + e.value.text().size() +
                  json::string_text_size(e.at);
  if (!e.replaces.empty()) n += e.replaces.size() - 1;  // commas
  for (std::string_view r : e.replaces) n += json::string_text_size(r);
  return n;
}

std::string entries_array_text(const EntryList& entries, std::size_t threads) {
  const std::size_t n = entries.size();
  // An empty list still gets one thread, whose stretch is empty, and comes out as [].
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(n, 1));
  // Each thread's stretch of entries, and the room its text takes: every
  // entry followed by a comma but the last.
  std::vector<std::size_t> first(threads + 1), room(threads), offset(threads);
  // Ten entries on three threads give the bounds 0, 3, 6, 10.
  for (std::size_t t = 0; t <= threads; ++t) first[t] = n * t / threads;
  run_parallel(threads, [&](std::size_t t) {
    std::size_t bytes = 0;
    for (std::size_t i = first[t]; i < first[t + 1]; ++i) bytes += entry_text_size(entries[i]) + (i + 1 < n ? 1 : 0);
    room[t] = bytes;
  });
  std::size_t total = 1;  // [
  for (std::size_t t = 0; t < threads; ++t) {
    offset[t] = total;
    total += room[t];
  }
  ++total;  // ]

  std::atomic<bool> fits = true;
  std::string out;
  // Spares filling the text with zeros before the threads overwrite it.
  out.resize_and_overwrite(total, [&](char* text, std::size_t size) {
    text[0] = '[';
    text[size - 1] = ']';
    run_parallel(threads, [&](std::size_t t) {
      // Written in batches through a small buffer, so that the writer's
      // rules stay the only ones.
      constexpr std::size_t kBatch = 64 << 10;
      std::string batch;
      batch.reserve(kBatch * 2);
      json::Writer w(batch);
      char* at = text + offset[t];
      char* const end = at + room[t];
      for (std::size_t i = first[t]; i < first[t + 1]; ++i) {
        write_json(w, entries[i]);
        if (i + 1 < n) batch += ',';
        if (batch.size() >= kBatch || i + 1 == first[t + 1]) {
          // Checked before the copy, so that a wrong size cannot spill into the next thread's
          // stretch.
          if (batch.size() > static_cast<std::size_t>(end - at)) {
            fits = false;
            return;
          }
          std::memcpy(at, batch.data(), batch.size());
          at += batch.size();
          batch.clear();
        }
      }
      // Too few bytes would leave a gap of unwritten characters.
      if (at != end) fits = false;
    });
    return size;
  });
  if (!fits) {
    // The sizes above and the writer disagree (never, while both follow
    // one rule): the plain way, on one thread.
    assert(false && "entry_text_size disagrees with write_json");
    out.clear();
    json::Writer w(out);
    w.begin_array();
    for (const EntryView e : entries) write_json(w, e);
    w.end_array();
  }
  return out;
}

char* EntryList::allocate(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - fill_) < bytes) {
    // Blocks grow with the list, so that a small competition stays small
    // and a large one needs few mappings.
    constexpr std::size_t page = MappedBlock::kPage;
    // A quarter of what is stored, from 64 KiB to 4 MiB: 1 MiB stored asks for 256 KiB. A record
    // larger than that gets a block of its own size in whole pages.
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

void EntryList::reserve_room(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - fill_) >= bytes) return;
  const std::size_t size = (bytes + MappedBlock::kPage - 1) / MappedBlock::kPage * MappedBlock::kPage;
  MappedBlock& block = blocks_.emplace_back();
  fill_ = block.reset(size, /*populate=*/true);
  limit_ = fill_ + size;
  stored_ += size;
}

void EntryList::release_spare_room() noexcept {
  if (blocks_.empty()) return;
  MappedBlock& last = blocks_.back();
  const std::size_t used = static_cast<std::size_t>(fill_ - last.data());
  // The size is read again after shrinking, as the block may keep more than `used` bytes.
  stored_ -= last.size();
  last.shrink(used);
  stored_ += last.size();
  // No room is left on purpose: the next entry starts a new block.
  fill_ = limit_ = last.data() ? last.data() + used : nullptr;
  if (!last.data()) blocks_.pop_back();
}

void EntryList::append(EntryList&& other) {
  if (other.records_.empty() && other.blocks_.empty()) return;
  // A list whose index was reserved beforehand skips this shortcut, which would throw the reserved
  // index away.
  if (blocks_.empty() && records_.capacity() < other.records_.size()) {
    *this = std::move(other);  // nothing of ours to keep, not even room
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
    // `out` never passes `i`, so no unread pointer is overwritten: flags 0, 1, 0 move the third
    // pointer to slot 1. The dropped record's bytes stay in their block.
    if (!marked[i]) records_[out++] = records_[i];
  }
  records_.resize(out);
}

void EntryList::clear() noexcept {
  // Swapping with a temporary frees the index's memory, which a plain clear would keep.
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
