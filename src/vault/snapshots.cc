/*
 * Packs a competition's state into a gzipped archive file and keeps the folder of these files
 * listed and pruned. write_snapshot does all work on the state and the folder under the
 * competition's lock: build, pack, choose a name, write, index, prune, clear the dirty flag. The
 * mirror copy follows once the lock is released. File names carry the time and the reason, and
 * pruning relies on them alone. index.json is only a cache: list_snapshots rebuilds missing rows
 * from the archives, so losing it costs time, not snapshots.
 */
#include "vault/snapshots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "common/atomic_write.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/utf8.h"
#include "vault/backup_archive.h"
#include "vault/mirror.h"
#include "vault/open_competition.h"

namespace vanto {
namespace fs = std::filesystem;

std::string snapshot_rows_json(const std::vector<SnapshotInfo>& rows) { return json::value_text(rows); }

SnapshotIndex read_snapshot_index(const fs::path& folder) {
  auto text = fileio::read_file(folder / "index.json", {.max_bytes = kMaxBackupTextBytes, .follow_links = false});
  if (!text) return {};
  auto index = json::read_text<SnapshotIndex>(*text);
  return index ? std::move(*index) : SnapshotIndex{};
}

std::expected<void, std::string> write_snapshot_index(const fs::path& folder, const SnapshotIndex& index) {
  return write_file_atomically(folder / "index.json", json::value_text(index), {.private_file = true});
}

// Cuts at the first "Z-", so a reason may itself contain hyphens. Only hyphens after the 'T' turn
// back into colons: "2026-03-14T09-26-53" keeps its date and becomes "2026-03-14T09:26:53Z". A
// name without "Z-" gives its whole stem as the time and "manual" as the reason, which keeps it
// out of pruning.
std::pair<std::string, std::string> parse_snapshot_file_name(std::string_view name) {
  std::string_view stem = name;
  if (stem.size() >= 6 && stem.ends_with(".vanto")) stem.remove_suffix(6);
  const std::size_t z = stem.find("Z-");
  if (z == std::string_view::npos) return {std::string(stem), "manual"};
  std::string reason(stem.substr(z + 2));
  const std::string_view time_part = stem.substr(0, z);
  const std::size_t t = time_part.find('T');
  if (t == std::string_view::npos) return {std::string(time_part) + "Z", std::move(reason)};
  std::string time(time_part.substr(0, t + 1));
  for (char c : time_part.substr(t + 1)) time += c == '-' ? ':' : c;
  time += 'Z';
  return {std::move(time), std::move(reason)};
}

namespace {

// A snapshot file: a UTF-8 name whose extension is exactly "vanto".
bool is_snapshot_name(const std::string& name) {
  if (!utf8::is_valid(name)) return false;
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "vanto") == 0;
}

// `listed` tells a folder that could not be opened from an empty one, as both give no names.
std::vector<std::string> folder_names(const fs::path& folder, bool& listed) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  listed = !ec;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().native());
  return names;
}

// Size and modification time in whole seconds; 0 for what cannot be read
// (and for a link, which is not read).
std::pair<std::uint64_t, std::uint64_t> size_and_time(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(st.st_size),
          st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0};
}

bool name_taken(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;  // a dangling link counts as free
}

std::string competition_name(const LocalServerMeta& meta) {
  if (const json::Value* name = meta.competition.find("name"); name && name->is_string()) {
    return std::string(name->as_string());
  }
  return {};
}

}  // namespace

std::vector<std::string> prune_auto_snapshots(const fs::path& folder) {
  bool listed = false;
  std::vector<std::string> candidates;
  for (std::string& name : folder_names(folder, listed)) {
    if (is_snapshot_name(name) && parse_snapshot_file_name(name).second == "auto")
      candidates.push_back(std::move(name));
  }
  // Names begin with the time in fixed-width fields, so descending text order is newest first.
  std::sort(candidates.begin(), candidates.end(), std::greater<>());
  std::unordered_set<std::string> hours;
  std::vector<std::string> removed;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i < 24) continue;
    const std::string& name = candidates[i];
    // The first 13 characters are the date and hour. Past the newest 24,
    // "2026-03-14T09-56-00Z-auto.vanto" is kept as the first of "2026-03-14T09", and
    // "2026-03-14T09-26-53Z-auto.vanto" is deleted because that hour is already in the set. Once
    // ten hours are held, the size test fails and all older files go.
    if (hours.size() < 10 && hours.insert(name.substr(0, 13)).second) continue;  // the newest of its hour
    // A file that cannot be deleted is not reported, so the caller keeps its index row.
    if (::unlink((folder / name).c_str()) == 0) removed.push_back(name);
  }
  return removed;
}

std::vector<SnapshotInfo> list_snapshots(const fs::path& folder) {
  bool listed = false;
  const std::vector<std::string> names = folder_names(folder, listed);
  if (!listed) return {};
  SnapshotIndex index = read_snapshot_index(folder);
  std::unordered_set<std::string> seen;
  bool changed = false;
  std::vector<SnapshotInfo> rows;
  for (const std::string& name : names) {
    if (!is_snapshot_name(name)) continue;
    const auto [size, time] = size_and_time(folder / name);
    seen.insert(name);
    // Size and modification time must both match; otherwise the archive is read again and its row
    // replaced.
    if (auto it = index.find(name);
        it != index.end() && it->second.info.bytes == size && it->second.modifiedSecs == time) {
      rows.push_back(it->second.info);
      continue;
    }
    auto bytes = read_backup_bytes(folder / name, false);  // a FIFO or a link is skipped, never waited on
    if (!bytes) continue;
    auto archive = read_backup_file(*bytes);
    if (!archive) continue;
    auto [parsed_time, parsed_reason] = parse_snapshot_file_name(name);
    SnapshotInfo row;
    row.filename = name;
    // What the archive says wins over the file name, which only fills in an empty time or reason.
    row.createdAt = archive->createdAt.empty() ? parsed_time : archive->createdAt;
    row.reason = archive->reason.empty() ? parsed_reason : archive->reason;
    row.entryCount = archive->entryCount;
    row.bytes = size;
    row.milestone = row.reason != "auto";
    index.insert_or_assign(name, SnapshotIndexEntry{row, time});
    changed = true;
    rows.push_back(std::move(row));
  }
  // Drops the rows of files that have gone. A failed index write is ignored, since the rows
  // returned are already complete and the next listing can repair the index again.
  const std::size_t removed = std::erase_if(index, [&](const auto& kv) { return !seen.contains(kv.first); });
  if (removed > 0 || changed) (void)write_snapshot_index(folder, index);
  std::sort(rows.begin(), rows.end(),
            [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.filename > b.filename; });
  return rows;
}

std::expected<SnapshotInfo, std::string> write_snapshot(VaultManager& manager, std::string_view competitionId,
                                                        std::string_view reason) {
  auto vault = open_competition_vault(manager, competitionId);
  if (!vault) return std::unexpected(vault.error());

  std::string name;
  std::string file_name;
  std::string gz;
  SnapshotInfo row;
  {
    // Held to the end of this block, so the archive, the index and the dirty flag all describe the
    // same state. The name is copied out here because the mirror step needs it after the lock is
    // gone.
    auto c = (*vault)->lock();
    name = competition_name(c->meta);
    const VantoBackupArchive archive = build_backup_archive(
        c->meta.competitionId,
        VantoBackupMeta{c->meta.competition, c->meta.events, c->meta.organisers, c->meta.referees, c->meta.screens},
        c->log.entries(), reason);
    const fs::path folder = c->snapshots_dir();
    if (auto r = fileio::create_directories(folder); !r)
      return std::unexpected("Could not write snapshot: " + r.error());
    auto packed = gzip_archive(archive);
    if (!packed) return std::unexpected("Could not write snapshot: " + packed.error());
    gz = std::move(*packed);

    std::string time = archive.createdAt;
    std::replace(time.begin(), time.end(), ':', '-');
    const std::string stem = time + "-" + archive.reason;
    file_name = stem + ".vanto";
    if (name_taken(folder / file_name)) {
      // Times in names stop at the second in the documented form, so a second snapshot with the
      // same time and reason becomes "<stem>-1.vanto" instead of replacing the first.
      for (int n = 1; n <= 999; ++n) {
        const std::string candidate = stem + "-" + std::to_string(n) + ".vanto";
        if (!name_taken(folder / candidate)) {
          file_name = candidate;
          break;
        }
      }
      // With all 999 taken the plain name is written over.
    }
    if (auto r = write_file_atomically(folder / file_name, gz, {.private_file = true}); !r) {
      return std::unexpected("Could not write snapshot: " + r.error());
    }
    // Read back from the written file, because list_snapshots compares the index with the time on
    // disk.
    const std::uint64_t modified = size_and_time(folder / file_name).second;

    row = SnapshotInfo{file_name,          archive.createdAt, archive.reason,
                       archive.entryCount, gz.size(),         archive.reason != "auto"};
    SnapshotIndex index = read_snapshot_index(folder);
    index.insert_or_assign(file_name, SnapshotIndexEntry{row, modified});
    // Pruning comes after the new file is written, so that file counts among the newest 24, and
    // after its row is inserted, so the erased rows stay out of the index.
    for (const std::string& pruned : prune_auto_snapshots(folder)) index.erase(pruned);
    (void)write_snapshot_index(folder, index);

    // Reached only when the file is written; each earlier failure returns with the flag untouched,
    // so the next run limited to changed competitions tries again. The lock still held keeps a
    // change from slipping in between the archive and this reset.
    c->dirty = false;
    c->lastSnapshot = archive.createdAt;
  }
  copy_snapshot_to_mirror(manager, name, competitionId, file_name, gz);
  log_diag_event(
      DiagLevel::info, "vault_snapshot_created",
      json::Object{
          {"competitionId", competitionId}, {"reason", row.reason}, {"entries", row.entryCount}, {"bytes", row.bytes}});
  return row;
}

void snapshot_open_competitions(VaultManager& manager, std::string_view reason, bool dirty_only) {
  for (const std::string& id : manager.open_ids()) {
    if (dirty_only) {
      auto vault = manager.find_open(id);  // one closed meanwhile is skipped
      // The lock taken here is a temporary that ends with the condition, so it is free again when
      // write_snapshot takes it.
      if (!vault || !vault->lock()->dirty) continue;
    }
    auto r = write_snapshot(manager, id, reason);
    if (!r) {
      log_diag_event(DiagLevel::warn, "vault_snapshot_failed",
                     json::Object{{"competitionId", id}, {"reason", reason}, {"error", r.error()}});
    }
  }
}

}  // namespace vanto
