// Snapshots: complete archives of one competition in its `snapshots`
// folder, named "<createdAt with hyphens for colons>-<reason slug>.vanto",
// listed through a cached index (index.json) and pruned so that timer
// snapshots ("auto") do not pile up.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json/record.h"

namespace vanto {

class VaultManager;

// One row of a competition's snapshot list.
struct SnapshotInfo {
  std::string filename;  // the name inside the snapshots folder
  std::string createdAt;
  std::string reason;  // the slug
  std::uint64_t entryCount = 0;
  std::uint64_t bytes = 0;  // file size
  bool milestone = false;   // every reason but "auto"

  friend bool operator==(const SnapshotInfo&, const SnapshotInfo&) = default;
};
// All six members required.
VANTO_JSON_RECORD(SnapshotInfo, (filename, createdAt, reason, entryCount, bytes, milestone))
// The rows as a compact JSON array.
std::string snapshot_rows_json(const std::vector<SnapshotInfo>& rows);

// One member of index.json: a file's row and the modification time it had
// when the row was made, so that unchanged files are never read again.
struct SnapshotIndexEntry {
  SnapshotInfo info;
  std::uint64_t modifiedSecs = 0;
};
// `modifiedSecs` may be absent (0).
VANTO_JSON_RECORD(SnapshotIndexEntry, (info, modifiedSecs), json::field(&SnapshotIndexEntry::modifiedSecs).defaulted())
using SnapshotIndex = std::unordered_map<std::string, SnapshotIndexEntry>;

// The folder's index, written in name order; empty when missing or damaged
// in any way.
SnapshotIndex read_snapshot_index(const std::filesystem::path& folder);
std::expected<void, std::string> write_snapshot_index(const std::filesystem::path& folder, const SnapshotIndex& index);

// (time text, reason) from a snapshot file name:
// "2026-03-14T09-26-53Z-auto.vanto" gives ("2026-03-14T09:26:53Z", "auto").
std::pair<std::string, std::string> parse_snapshot_file_name(std::string_view name);

// Deletes timer snapshots beyond the newest 24 and the newest of each of the
// next 10 hours; returns the names deleted. Other snapshots are never touched.
std::vector<std::string> prune_auto_snapshots(const std::filesystem::path& folder);

// The valid snapshots of a folder, newest first, repairing the index on the
// way: only files without a matching row are read and validated. A missing
// folder gives an empty list and creates nothing. The caller holds the
// competition's lock.
std::vector<SnapshotInfo> list_snapshots(const std::filesystem::path& folder);

// Writes a snapshot of the competition with the reason, prunes and indexes
// it, clears the dirty flag and copies the file to the mirror folder when
// one is set (a failed copy does not fail the snapshot). Errors: those of
// open_competition_vault, or "Could not write snapshot: " and the cause.
std::expected<SnapshotInfo, std::string> write_snapshot(VaultManager& manager, std::string_view competitionId,
                                                        std::string_view reason);

// Snapshots every open competition (with `dirty_only`, only those changed
// since their last snapshot); a failure is logged and the run goes on.
void snapshot_open_competitions(VaultManager& manager, std::string_view reason, bool dirty_only);

}  // namespace vanto
