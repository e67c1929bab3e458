// A competition's entry log, log.ndjson: one line per entry,
//   <crc32 of the JSON, 8 lower-case hex digits> TAB <compact entry JSON> LF
// so that a damaged or torn line is recognised when the file is read back.
// Older files may hold bare JSON lines without a checksum; they are read but
// never written.
//
// Entries are only appended; the file is rewritten whole only to repair
// damage or to rename ids.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/entry.h"
#include "vault/entry_id_set.h"
#include "vault/entry_list.h"

namespace vanto {

struct ReplayResult;

// The log part of an open competition: its entries in file order and the
// set of their ids. Invariant: the set holds exactly the entries' ids.
class EntryLogState {
 public:
  EntryLogState() = default;
  EntryLogState(EntryLogState&&) noexcept = default;
  EntryLogState& operator=(EntryLogState&&) noexcept = default;

  const EntryList& entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool contains(std::string_view id) const { return ids_.contains(id); }
  // The entry with that id, or nothing.
  std::optional<EntryView> find(std::string_view id) const {
    const EntryIdSet::Key* k = ids_.find(id);
    if (!k) return std::nullopt;
    return EntryList::view_at_id(k->data);
  }

  // Adds an entry whose id is not in the log yet.
  void add(const Entry& e);
  // Lets `change(EntryList&)` rewrite entries in place (rename ids, say);
  // the id set is rebuilt afterwards.
  template <class F>
  void modify(F&& change) {
    change(entries_);
    rebuild_ids();
  }

 private:
  friend std::expected<ReplayResult, std::string> replay_log_file(const std::filesystem::path&,
                                                                  const std::filesystem::path&);
  void rebuild_ids();

  EntryList entries_;
  EntryIdSet ids_;  // views of the ids held by entries_
};

// The CRC-32 (IEEE 802.3, as zlib computes it) as 8 lower-case hex digits.
std::string crc32_hex(std::string_view bytes);

// The entry's line, line feed included.
std::string format_log_line(const Entry& e);

// The deepest an entry's value may nest. Far beyond what the page makes,
// and low enough that the envelopes the value later travels in (the log
// line, a snapshot, an import's arguments) stay within json::kMaxDepth.
inline constexpr std::size_t kMaxEntryValueDepth = 100;

// Whether the value nests no deeper than kMaxEntryValueDepth, so that an
// append takes the entry.
bool value_fits_log(const Entry& e) noexcept;

// Appends to `folder`/log.ndjson the entries of `batch` whose ids are new
// (not in the log, not earlier in the batch), syncs them to disk with
// fdatasync and only then adds them to `log`. Returns how many were added;
// an empty result leaves the file untouched.
//
// A batch holding a value nested deeper than kMaxEntryValueDepth is refused
// whole, before anything is written. The log file is never a link or
// anything but a regular file (refused with "Not a regular file"); when the
// append creates it, the folder is synced too.
//
// On failure (the folder, the open, a write or the sync) `log` is unchanged
// and the file is cut back to its length before the batch, so the same
// entries can be sent again without a fragment in front of them.
//
// The caller holds the competition's lock.
std::expected<std::size_t, std::string> append_log_entries(const std::filesystem::path& folder, EntryLogState& log,
                                                           std::vector<Entry> batch);

// Replaces the whole file with one line per entry, atomically (mode 0600,
// no backup copy). An empty list writes an empty file.
std::expected<void, std::string> rewrite_log_file(const std::filesystem::path& log_path, const EntryList& entries);
std::expected<void, std::string> rewrite_log_file(const std::filesystem::path& log_path,
                                                  const std::vector<Entry>& entries);

struct ReplayResult {
  EntryLogState log;
  std::uint64_t bad_lines = 0;  // lines that failed their checksum or did not parse
  bool rewritten = false;       // the file was rewritten from the good entries
};

// How a replay reads a file of `size` bytes: on this many threads, each
// taking a stretch of whole lines, in windows of kReplayWindow bytes.
std::size_t replay_reader_count(std::uint64_t size);
inline constexpr std::size_t kReplayWindow = 1 << 20;

// Reads an existing log file back, repairing damage:
// - a line that fails its checksum or does not parse is bad; the file is
//   then copied to `quarantine_dir` as log-corrupt-<suffix>.ndjson;
// - one bad line with nothing valid after it is a torn tail: the file is
//   cut back to the end of the last good line;
// - any other damage rewrites the file from the good entries;
// - a repeated id keeps its first entry.
// Errors (open, read, cut, rewrite) are the operating system's text.
std::expected<ReplayResult, std::string> replay_log_file(const std::filesystem::path& log_path,
                                                         const std::filesystem::path& quarantine_dir);

}  // namespace vanto
