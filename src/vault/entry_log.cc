#include "vault/entry_log.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/percent.h"
#include "common/state_file.h"
#include "common/utf8.h"
#include "vault/log_checksum.h"
#include "vault/log_line_reader.h"
#include "vault/mapped_block.h"
#include "vault/run_parallel.h"

namespace vanto {
namespace fs = std::filesystem;

namespace {

std::uint32_t crc32_of(std::string_view bytes) { return log_crc32(bytes); }

void append_hex8(std::string& out, std::uint32_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[8];
  for (int i = 7; i >= 0; --i) {
    buf[i] = kHex[v & 0xF];
    v >>= 4;
  }
  out.append(buf, 8);
}

// `e` is an Entry or an EntryView: the same text either way.
template <class E>
void append_log_line(std::string& out, const E& e) {
  const std::size_t start = out.size();
  out.append(9, '\t');  // the checksum goes here once the JSON is known
  {
    json::Writer w(out);
    write_json(w, e);
  }
  std::string hex;
  append_hex8(hex, crc32_of(std::string_view(out).substr(start + 9)));
  out.replace(start, 8, hex);
  out += '\n';
}

// The checksum of a "<8 hex digits>\t" prefix, or -1 when there is none.
long long checksum_prefix(std::string_view line) {
  if (line.size() < 9 || line.find('\t') != 8) return -1;
  std::uint32_t v = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = hex_digit_value(line[static_cast<std::size_t>(i)]);
    if (d < 0) return -1;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

// What the replay made of one line.
class LineOutcome {
 public:
  enum class Kind : std::uint8_t { blank, bad, good };
  // `length`: bytes of the line, its line feed included (below 2^62).
  LineOutcome(Kind kind, std::uint64_t length) noexcept : bits_(static_cast<std::uint64_t>(kind) << 62 | length) {}
  Kind kind() const noexcept { return static_cast<Kind>(bits_ >> 62); }
  std::uint64_t length() const noexcept { return bits_ & ((std::uint64_t{1} << 62) - 1); }

 private:
  std::uint64_t bits_;  // kind in the top two bits: one word per line of a large log
};

// An entry's id key and its index in its segment.
struct Listed {
  EntryIdSet::Key key;
  std::uint32_t index;
};

// The lines of one stretch of the file, in order. `entries` holds the
// entries of the good lines.
struct Segment {
  std::vector<LineOutcome> lines;
  EntryList entries;
  std::vector<std::uint8_t> repeated;  // per entry: its id came earlier in the log
  // Per shard of the id set, its entries' keys and indices, in order: the
  // shard's thread reads these rather than the entries, which lie apart.
  std::array<std::span<const Listed>, EntryIdSet::kShards> by_shard;
  MappedBlock listed;  // holds by_shard's elements: let go at once after the open
};

// Classifies one line; `raw` is the line without its line feed.
void classify_line(std::string_view raw, std::uint64_t length, json::Document& doc, LogLineReader& reader,
                   Segment& seg) {
  std::string repaired;
  std::string_view text = raw;
  if (!utf8::is_valid(raw)) {
    repaired = utf8::repair(raw);
    text = repaired;
  }
  const std::string_view trimmed = utf8::trim_whitespace(text);
  if (trimmed.empty()) {
    seg.lines.push_back({LineOutcome::Kind::blank, length});
    return;
  }
  bool good = false;
  const long long checksum = checksum_prefix(trimmed);
  if (checksum >= 0) {
    const std::string_view body = trimmed.substr(9);
    good = crc32_of(body) == static_cast<std::uint32_t>(checksum) && reader.read(doc, body, seg.entries);
  } else if (auto entry = entry_from_valid_utf8_text(doc, trimmed)) {  // an older line without checksum
    seg.entries.push_back(*entry);
    good = true;
  }
  seg.lines.push_back({good ? LineOutcome::Kind::good : LineOutcome::Kind::bad, length});
}

std::expected<std::size_t, std::string> pread_some(int fd, char* buf, std::size_t len, std::uint64_t at) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(at));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(fileio::last_error_text());
  }
}

// The shortest line the writer makes; bounds the number of lines in a
// stretch so that its lists can be reserved once (reserved but untouched
// memory costs nothing).
constexpr std::uint64_t kShortestLine = 61;

// Reads and classifies the whole lines in [begin, end); `end` is a line
// start or the end of the file.
std::expected<void, std::string> scan_segment(int fd, std::uint64_t begin, std::uint64_t end, Segment& seg) {
  constexpr std::size_t kWindow = kReplayWindow;
  const std::uint64_t max_lines = (end - begin) / kShortestLine + 1;
  seg.lines.reserve(max_lines);
  seg.entries.reserve(max_lines);
  seg.entries.reserve_room(end - begin);  // a record is almost always smaller than its line
  // Not zeroed: every byte used is read from the file first.
  const std::unique_ptr<char[]> buf(new char[kWindow]);
  json::Document doc;
  LogLineReader reader;
  std::string partial;  // a line split across reads
  for (std::uint64_t at = begin; at < end;) {
    auto n = pread_some(fd, buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, end - at)), at);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;  // the file shrank meanwhile
    at += *n;
    std::string_view chunk(buf.get(), *n);
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        partial.append(chunk);
        break;
      }
      if (partial.empty()) {
        classify_line(chunk.substr(0, lf), lf + 1, doc, reader, seg);
      } else {
        partial.append(chunk.substr(0, lf));
        classify_line(partial, partial.size() + 1, doc, reader, seg);
        partial.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!partial.empty()) classify_line(partial, partial.size(), doc, reader, seg);  // the last line, without LF
  seg.entries.release_spare_room();
  return {};
}

// The first line start at or after `pos`.
std::expected<std::uint64_t, std::string> line_start_from(int fd, std::uint64_t pos, std::uint64_t size) {
  if (pos == 0) return 0;
  char buf[4096];
  for (std::uint64_t at = pos - 1; at < size;) {
    auto n = pread_some(fd, buf, sizeof buf, at);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    const std::string_view chunk(buf, *n);
    if (const std::size_t lf = chunk.find('\n'); lf != std::string_view::npos) return at + lf + 1;
    at += *n;
  }
  return size;
}

// Large logs are read by several threads, each taking a stretch of whole
// lines; their verdicts are then combined in file order.
constexpr std::uint64_t kBytesPerReader = 4 << 20;

std::expected<std::vector<Segment>, std::string> scan_file(int fd, std::uint64_t size) {
  const std::size_t readers = replay_reader_count(size);
  std::vector<std::uint64_t> bounds{0};
  for (std::size_t i = 1; i < readers; ++i) {
    auto b = line_start_from(fd, size * i / readers, size);
    if (!b) return std::unexpected(b.error());
    bounds.push_back(std::max(*b, bounds.back()));
  }
  bounds.push_back(size);

  std::vector<Segment> segments(readers);
  std::vector<std::expected<void, std::string>> results(readers);
  run_parallel(readers, [&](std::size_t i) { results[i] = scan_segment(fd, bounds[i], bounds[i + 1], segments[i]); });
  for (auto& r : results) {
    if (!r) return std::unexpected(r.error());
  }
  return segments;
}

// Marks every entry whose id came earlier in the log (the first one wins)
// and fills the id set, which must be empty. In parallel, each segment
// first lists its entries by shard; each shard of the set is then filled
// by its own thread from those lists, in log order.
void collect_ids(std::vector<Segment>& segments, EntryIdSet& ids, bool parallel) {
  std::size_t total = 0;
  for (Segment& seg : segments) total += seg.entries.size();
  auto list_by_shard = [&](std::size_t s) {
    Segment& seg = segments[s];
    seg.repeated.assign(seg.entries.size(), 0);
    // Two walks over the segment's own entries, in order, each reading the
    // hash stored with the entry. The entries never move, so their keys
    // hold.
    std::array<std::size_t, EntryIdSet::kShards> counts{};
    for (const EntryView e : seg.entries) ++counts[EntryIdSet::shard_of(e.id_key())];
    Listed* const block = reinterpret_cast<Listed*>(seg.listed.reset(seg.entries.size() * sizeof(Listed)));
    std::array<Listed*, EntryIdSet::kShards> next{};
    for (std::size_t shard = 0, at = 0; shard < EntryIdSet::kShards; at += counts[shard], ++shard) {
      next[shard] = block + at;
      seg.by_shard[shard] = std::span<const Listed>(block + at, counts[shard]);
    }
    std::uint32_t i = 0;
    for (const EntryView e : seg.entries) {
      const EntryIdSet::Key key = e.id_key();
      *next[EntryIdSet::shard_of(key)]++ = {key, i++};
    }
  };
  auto fill_shard = [&](std::size_t shard) {
    ids.reserve_shard(shard, total / EntryIdSet::kShards + total / 64 + 16);
    for (Segment& seg : segments) {
      for (const Listed& l : seg.by_shard[shard]) {
        if (!ids.insert_into_shard(shard, l.key)) seg.repeated[l.index] = 1;
      }
    }
  };
  if (parallel) {
    run_parallel(segments.size(), list_by_shard);
    run_parallel(EntryIdSet::kShards, fill_shard);
  } else {
    // One segment on one thread: straight into the set, in order.
    Segment& seg = segments.front();
    seg.repeated.assign(seg.entries.size(), 0);
    for (std::size_t shard = 0; shard < EntryIdSet::kShards; ++shard) {
      ids.reserve_shard(shard, total / EntryIdSet::kShards + total / 64 + 16);
    }
    std::size_t i = 0;
    for (const EntryView e : seg.entries) {
      if (!ids.insert(e.id_key())) seg.repeated[i] = 1;
      ++i;
    }
  }
}

std::expected<void, std::string> cut_to(const fs::path& path, std::uint64_t length) {
  auto file = fileio::open_own_file(path, O_WRONLY);
  if (!file) return std::unexpected(file.error());
  if (::ftruncate(file->fd(), static_cast<off_t>(length)) != 0) return std::unexpected(fileio::last_error_text());
  if (auto r = fileio::sync_data(file->fd()); !r) return r;
  return file->close();
}

}  // namespace

std::size_t replay_reader_count(std::uint64_t size) {
  const unsigned hw = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(size / kBytesPerReader, 1, hw));
}

std::string crc32_hex(std::string_view bytes) {
  std::string out;
  append_hex8(out, crc32_of(bytes));
  return out;
}

std::string format_log_line(const Entry& e) {
  std::string out;
  append_log_line(out, e);
  return out;
}

void EntryLogState::add(const Entry& e) {
  entries_.push_back(e);
  const bool fresh = ids_.insert(entries_.back().id_key());
  assert(fresh && "add takes only ids new to the log");
  (void)fresh;
}

void EntryLogState::rebuild_ids() {
  ids_.clear();
  for (const EntryView e : entries_) ids_.insert(e.id_key());
}

bool value_fits_log(const Entry& e) noexcept { return json_nesting_depth(e.value.text()) <= kMaxEntryValueDepth; }

std::expected<std::size_t, std::string> append_log_entries(const fs::path& folder, EntryLogState& log,
                                                           std::vector<Entry> batch) {
  // New entries: unknown ids, first occurrence within the batch.
  std::vector<std::uint8_t> keep(batch.size(), 0);
  std::size_t fresh = 0;
  {
    EntryIdSet seen;  // views of the batch's ids, which stay put meanwhile
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (log.contains(batch[i].id) || !seen.insert(batch[i].id)) continue;
      keep[i] = 1;
      ++fresh;
    }
  }
  if (fresh == 0) return 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (keep[i] && !value_fits_log(batch[i])) {
      return std::unexpected("the value of entry " + batch[i].id + " nests deeper than " +
                             std::to_string(kMaxEntryValueDepth) + " levels");
    }
  }

  std::string lines;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (keep[i]) append_log_line(lines, batch[i]);
  }

  // Most appends find the file in place; anything else takes the whole way
  // (the folder made, the file created or opened), with its own errors.
  // O_NOATIME: under relatime the read of the last byte below would
  // otherwise dirty the inode for its access time after every append.
  constexpr int kAppend = O_RDWR | O_APPEND | O_NOATIME;
  const fs::path path = folder / "log.ndjson";
  bool created = false;
  struct stat st {};
  auto file = fileio::open_own_file(path, kAppend, 0600, &st);
  if (!file) {
    if (auto r = fileio::create_directories(folder); !r) return std::unexpected(r.error());
    created = true;
    file = fileio::open_own_file(path, kAppend | O_CREAT | O_EXCL, 0600, &st);
    if (!file && file.error() == fileio::error_text(EEXIST)) {
      created = false;
      file = fileio::open_own_file(path, kAppend, 0600, &st);
    }
  }
  if (!file) return std::unexpected(file.error());

  if ((st.st_mode & 07777) != 0600) ::fchmod(file->fd(), 0600);
  const off_t before = st.st_size;

  // A last line that lost only its line feed (a kill between the two) reads
  // back as a whole entry; our first line must not be glued onto it.
  if (before > 0) {
    char last = '\n';
    if (::pread(file->fd(), &last, 1, before - 1) != 1) return std::unexpected(fileio::last_error_text());
    if (last != '\n') lines.insert(lines.begin(), '\n');
  }

  auto written = fileio::write_all(file->fd(), lines);
  if (written) written = fileio::sync_data(file->fd());
  if (!written) {
    // Leave no fragment: a retried append would glue its first line to it.
    if (::ftruncate(file->fd(), before) == 0) (void)fileio::sync_data(file->fd());
    return std::unexpected(written.error());
  }
  (void)file->close();
  if (created) fsync_directory(folder);  // else a power cut may lose the new file's name

  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (keep[i]) log.add(batch[i]);
  }
  return fresh;
}

namespace {
template <class Entries>
std::expected<void, std::string> rewrite_lines(const fs::path& log_path, const Entries& entries) {
  std::string lines;
  for (const auto& e : entries) append_log_line(lines, e);
  return write_file_atomically(log_path, lines, {.private_file = true});
}
}  // namespace

std::expected<void, std::string> rewrite_log_file(const fs::path& log_path, const EntryList& entries) {
  return rewrite_lines(log_path, entries);
}

std::expected<void, std::string> rewrite_log_file(const fs::path& log_path, const std::vector<Entry>& entries) {
  return rewrite_lines(log_path, entries);
}

std::expected<ReplayResult, std::string> replay_log_file(const fs::path& log_path, const fs::path& quarantine_dir) {
  auto file = fileio::open_own_file(log_path, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) return std::unexpected(fileio::last_error_text());
  auto scanned = scan_file(file->fd(), static_cast<std::uint64_t>(st.st_size));
  if (!scanned) return std::unexpected(scanned.error());
  (void)file->close();
  std::vector<Segment>& segments = *scanned;
  const bool parallel = segments.size() > 1;

  // The damage: bad lines, the bytes before the first bad one, and whether
  // a good line follows a bad one.
  ReplayResult result;
  std::uint64_t good_prefix = 0;
  bool valid_after_bad = false;
  for (const Segment& seg : segments) {
    for (const LineOutcome& line : seg.lines) {
      switch (line.kind()) {
        case LineOutcome::Kind::bad:
          ++result.bad_lines;
          break;
        case LineOutcome::Kind::good:
          if (result.bad_lines > 0) valid_after_bad = true;
          [[fallthrough]];
        case LineOutcome::Kind::blank:
          if (result.bad_lines == 0) good_prefix += line.length();
          break;
      }
    }
  }

  for (Segment& seg : segments) std::vector<LineOutcome>().swap(seg.lines);  // read; their room goes to the id lists

  // The entries in log order without repeated ids. The segments' entries
  // join the list where they are, so the id set, which refers to the first
  // entry of each id, holds as it was collected.
  collect_ids(segments, result.log.ids_, parallel);
  std::size_t kept = 0;
  for (const Segment& seg : segments)
    kept += static_cast<std::size_t>(std::count(seg.repeated.begin(), seg.repeated.end(), 0));
  if (segments.size() > 1) result.log.entries_.reserve(kept);  // one index, not grown segment by segment
  for (Segment& seg : segments) {
    if (std::find(seg.repeated.begin(), seg.repeated.end(), 1) != seg.repeated.end()) {
      seg.entries.erase_marked(seg.repeated);
    }
    result.log.entries_.append(std::move(seg.entries));
  }
  segments.clear();
  if (parallel) {
    // The readers' scratch memory is free now but held in their threads'
    // heaps; handing it back keeps an open competition, and each reopen,
    // at the size of its entries.
    ::malloc_trim(0);
  }

  if (result.bad_lines > 0) {
    (void)quarantine_copy(log_path, quarantine_dir, "log");
    if (result.bad_lines == 1 && !valid_after_bad) {
      if (auto r = cut_to(log_path, good_prefix); !r) return std::unexpected(r.error());
    } else {
      if (auto r = rewrite_log_file(log_path, result.log.entries()); !r) return std::unexpected(r.error());
      result.rewritten = true;
    }
  }
  return result;
}

}  // namespace vanto
