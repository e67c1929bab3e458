#include "vault/commands/snapshot_commands.h"

#include <cassert>

#include "common/file_io.h"
#include "common/json/writer.h"
#include "vault/commands/job_reply.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto {

asio::awaitable<CommandResult> vault_snapshot_now(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                  std::string competitionId, std::string reason) {
  auto job = [vault, competitionId, reason] { return write_snapshot(*vault, competitionId, reason); };
  auto done = co_await rt.run_blocking(std::move(job));  // a named job: see job_reply.h
  co_return job_reply(std::move(done), "Snapshot", [](const SnapshotInfo& row) {
    std::string out;
    json::Writer w(out);
    write_json(w, row);
    return out;
  });
}

CommandResult vault_list_snapshots(VaultManager& vault, std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  auto c = (*competition)->lock();
  return snapshot_rows_json(list_snapshots(c->snapshots_dir()));
}

bool is_safe_snapshot_filename(std::string_view filename) noexcept {
  // A NUL would cut the name short at the system call, so that the name
  // checked here is not the one opened.
  return filename.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         filename.find("..") == std::string_view::npos;
}

std::expected<VantoBackupArchive, std::string> read_snapshot_job(VaultManager& vault, std::string_view competitionId,
                                                                 std::string_view filename) {
  assert(is_safe_snapshot_filename(filename));
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  std::filesystem::path path;
  {
    auto c = (*competition)->lock();
    path = c->snapshots_dir() / filename;
  }
  // Snapshot files are replaced only by renames, so a read without the lock
  // sees a whole file or none.
  auto bytes = read_backup_bytes(path, false);
  if (!bytes) return std::unexpected("Could not read snapshot: " + bytes.error());
  return read_backup_file(*bytes);
}

asio::awaitable<CommandResult> vault_read_snapshot(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                   std::string competitionId, std::string filename) {
  if (!is_safe_snapshot_filename(filename)) co_return std::unexpected(std::string("Invalid snapshot filename"));
  auto job = [vault, competitionId, filename] { return read_snapshot_job(*vault, competitionId, filename); };
  auto done = co_await rt.run_blocking(std::move(job));  // a named job: see job_reply.h
  co_return job_reply(std::move(done), "Read snapshot",
                      [](const VantoBackupArchive& a) { return archive_json_text(a); });
}

}  // namespace vanto
