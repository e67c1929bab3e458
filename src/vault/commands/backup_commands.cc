/*
 * Exports a competition to a backup file the user chooses, and reads and merges such a file back.
 * The functions ending in `_job` do the blocking work on files and locks; the coroutines run them
 * through run_blocking and put the dialogs between them on the GUI thread. Export is a job, a
 * dialog and a second job, with the compressed bytes carried along, so the file shows the
 * competition as it was before the dialog opened. Import is two independent commands: picking
 * replies the archive's text, and merging takes an archive as its argument and validates it
 * itself.
 */
#include "vault/commands/backup_commands.h"

#include <sys/stat.h>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/utf8.h"
#include "vault/commands/job_reply.h"
#include "vault/commands/meta_commands.h"
#include "vault/mirror.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kExtension = ".vanto";

// Gives an empty string when `name` is missing, not a string or empty, so the caller hands
// mirror_folder_name the competition id as well.
std::string competition_name(const json::Value& competition) {
  if (const json::Value* name = competition.find("name"); name && name->is_string() && !name->as_string().empty()) {
    return std::string(name->as_string());
  }
  return {};
}

// The dialog's answer as a path, or the error after `prefix`.
std::expected<fs::path, std::string> chosen_path(const std::string& location, std::string_view prefix) {
  auto path = location_to_path(location);
  if (!path) return std::unexpected(std::string(prefix) + path.error());
  return *path;
}

// The size of the archive text of the competition once `archive` is
// merged into it: its metadata and the log with the new entries added.
std::size_t merged_archive_bytes(const CompetitionState& c, VantoBackupArchive& archive) {
  // The entries are set aside so that this text holds the metadata and an empty list, then put
  // back because the caller still has to append them. The archive's own metadata is measured, as
  // it replaces the competition's five members.
  std::vector<Entry> entries = std::move(archive.entries);
  std::size_t total = archive_json_text(archive).size();
  archive.entries = std::move(entries);
  // One buffer is reused for each entry, so only the longest entry's text is in memory, not the
  // whole archive's. The extra byte per entry stands for the comma: three entries of 100 bytes add
  // 303, although a list of three needs only two commas.
  std::string scratch;
  auto add = [&](const auto& e) {
    scratch.clear();
    json::Writer w(scratch);
    write_json(w, e);
    total += scratch.size() + 1;
  };
  for (const EntryView e : c.log.entries()) add(e);
  // Entries the log already holds were counted above. An id repeated within the archive is counted
  // each time, because only the log is consulted, which can make the total too high but not too
  // low.
  for (const Entry& e : archive.entries) {
    if (!c.log.contains(e.id)) add(e);
  }
  return total;
}

}  // namespace

std::string to_json(const SaveFileResult& r) { return json::record_text(r); }

std::string to_json(const ImportResult& r) { return json::record_text(r); }

std::expected<ExportedBackup, std::string> export_backup_job(VaultManager& vault, std::string_view competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  ExportedBackup out;
  VantoBackupArchive archive;
  {
    // The default name and the archive are taken under one lock, so both describe the same state.
    auto c = (*competition)->lock();
    out.defaultName =
        mirror_folder_name(competition_name(c->meta.competition), competitionId) + std::string(kExtension);
    archive = build_backup_archive(
        c->meta.competitionId,
        VantoBackupMeta{c->meta.competition, c->meta.events, c->meta.organisers, c->meta.referees, c->meta.screens},
        c->log.entries(), "manual-export");
  }
  auto packed = gzip_archive(archive);
  if (!packed) return std::unexpected("Could not compress backup: " + packed.error());
  out.bytes = std::move(*packed);
  return out;
}

// "Finals" becomes "Finals.vanto" and "Finals.vanto" stays, but "Finals.VANTO" becomes
// "Finals.VANTO.vanto". Trimming serves only the test for emptiness: " Finals" keeps its leading
// space.
std::string offered_backup_name(std::string_view suggestedName, std::string_view defaultName) {
  if (utf8::trim_whitespace(suggestedName).empty()) return std::string(defaultName);
  if (suggestedName.ends_with(kExtension)) return std::string(suggestedName);
  return std::string(suggestedName) + std::string(kExtension);
}

std::expected<void, std::string> write_backup_file_job(const fs::path& path, std::string_view bytes) {
  if (auto r = write_file_atomically(path, bytes); !r) {
    return std::unexpected("Could not write backup file: " + r.error());
  }
  return {};
}

std::expected<VantoBackupArchive, std::string> load_backup_file_job(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected("Could not inspect backup file: " + fileio::last_error_text());
  // Exactly 134,217,728 bytes still pass. The cast is there because st_size is signed and the
  // limit is not.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBackupTextBytes) {
    return std::unexpected(std::string(kBackupTooLarge));
  }
  // The size above may not hold (a link to a device, a growing file): the
  // read itself stops at the cap and takes regular files only.
  auto bytes = read_backup_bytes(path, true);
  // Passed on without the prefix, so that the page sees one text whether the size check above or
  // the read itself found the file too large.
  if (!bytes && bytes.error() == kBackupTooLarge) return std::unexpected(std::move(bytes.error()));
  if (!bytes) return std::unexpected("Could not read backup file: " + bytes.error());
  return read_backup_file(*bytes);
}

std::expected<ImportResult, std::string> import_archive_job(VaultManager& vault, VantoBackupArchive archive) {
  // Comes before the open, because the id to open, and possibly to create, is taken from the
  // archive itself.
  if (auto valid = validate_backup_archive(archive); !valid) return std::unexpected(valid.error());
  auto competition = open_competition_vault(vault, archive.competitionId);
  if (!competition) return std::unexpected(competition.error());

  // The lock lives only to the end of this statement, so write_snapshot runs without it. The log
  // may grow before the lock is taken again below, which is why the merge relies on the state it
  // finds there and not on `held`.
  const std::size_t held = (*competition)->lock()->log.size();
  // Its result does not matter: a failed safety copy must not block a restore.
  if (held > 0) (void)write_snapshot(vault, archive.competitionId, "pre-restore");

  ImportResult result{archive.competitionId, 0};
  {
    auto c = (*competition)->lock();
    // Refused before anything changes when the competition's next snapshot
    // could not be read back (an archive of tiny entries grows when written
    // in the full form).
    if (merged_archive_bytes(*c, archive) > kMaxBackupTextBytes) return std::unexpected(std::string(kBackupTooLarge));
    // A whole metadata document is put together here: the five members an archive carries come
    // from it, while the host account, payments, permissions and queued operations are copied from
    // the current state because the archive has none. A field added to LocalServerMeta needs its
    // line here too, or the import hands over its default value.
    LocalServerMeta incoming;
    incoming.version = 1;
    // One above the version held now, whatever the archive's age: 7 becomes 8.
    incoming.metaVersion = c->meta.metaVersion + 1;
    incoming.competitionId = archive.competitionId;
    incoming.hostAccount = c->meta.hostAccount;
    incoming.competition = archive.meta.competition;
    incoming.events = archive.meta.events;
    incoming.organisers = archive.meta.organisers;
    incoming.referees = archive.meta.referees;
    incoming.screens = archive.meta.screens;
    incoming.payments = c->meta.payments;
    incoming.refereePermissions = c->meta.refereePermissions;
    incoming.captainPermissions = c->meta.captainPermissions;
    incoming.pendingMetaOps = c->meta.pendingMetaOps;
    if (auto r = apply_competition_meta(*c, incoming); !r) {
      return std::unexpected("Could not save imported metadata: " + r.error());
    }
    // Only the entries are moved out; the archive's competitionId is still needed for the snapshot
    // below. The lock taken above covers the size check, the metadata and the entries together.
    auto added = append_entries(*c, std::move(archive.entries));
    if (!added) return std::unexpected("Could not save imported entries: " + added.error());
    result.addedEntries = *added;
  }
  (void)write_snapshot(vault, archive.competitionId, "post-import");
  return result;
}

// Jobs and dialog starters reach run_blocking and on_gui_thread as named
// closures moved in, never as temporaries (see job_reply.h).
asio::awaitable<CommandResult> vault_export_backup_file(Runtime& rt, GuiThread& gui, Dialogs& dialogs,
                                                        std::shared_ptr<VaultManager> vault, std::string competitionId,
                                                        std::string suggestedName) {
  // The closure owns its share of the vault and its own copy of the id, so neither depends on the
  // coroutine's frame while the job runs.
  auto build = [vault, competitionId] { return export_backup_job(*vault, competitionId); };
  auto job = co_await rt.run_blocking(std::move(build));
  // Two layers of failure: the outer one means the job did not complete and gets a prefix, the
  // inner one is the job's own text and is passed on as it is.
  if (!job) co_return std::unexpected("Backup export task failed: " + job.error());
  if (!*job) co_return std::unexpected(std::move(job->error()));
  ExportedBackup backup = std::move(**job);

  const DialogFilter filter{"vanto backup", {"vanto"}};
  const std::string name = offered_backup_name(suggestedName, backup.defaultName);
  auto show = [&dialogs, filter, name](DialogDone done) { dialogs.save_file(filter, name, std::move(done)); };
  const DialogAnswer answer = co_await on_gui_thread<DialogAnswer>(gui, std::move(show));
  if (!answer) co_return to_json(SaveFileResult{false, std::nullopt});
  auto path = chosen_path(*answer, "Could not resolve selected file path: ");
  if (!path) co_return std::unexpected(std::move(path.error()));

  // The bytes are moved, not copied, since nothing needs them afterwards; the path is copied
  // because the reply names it.
  auto write = [p = *path, bytes = std::move(backup.bytes)] { return write_backup_file_job(p, bytes); };
  auto written = co_await rt.run_blocking(std::move(write));
  if (!written) co_return std::unexpected("Backup save task failed: " + written.error());
  if (!*written) co_return std::unexpected(std::move(written->error()));
  // A path is plain bytes and need not be valid UTF-8, but the reply is JSON text, so the path
  // shown may differ from the one on disk.
  co_return to_json(SaveFileResult{true, utf8::repair(path->string())});
}

asio::awaitable<CommandResult> vault_pick_import_file(Runtime& rt, GuiThread& gui, Dialogs& dialogs) {
  const DialogFilter filter{"vanto backup", {"vanto", "json"}};
  auto show = [&dialogs, filter](DialogDone done) { dialogs.open_file(filter, std::move(done)); };
  const DialogAnswer answer = co_await on_gui_thread<DialogAnswer>(gui, std::move(show));
  if (!answer) co_return null_result();
  auto path = chosen_path(*answer, "Could not resolve selected file: ");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto load = [p = *path] { return load_backup_file_job(p); };
  auto job = co_await rt.run_blocking(std::move(load));
  co_return job_reply(std::move(job), "Backup import",
                      [](const VantoBackupArchive& archive) { return archive_json_text(archive); });
}

asio::awaitable<CommandResult> vault_import_archive(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                    VantoBackupArchive archive) {
  // Mutable so that the archive can be moved on into the job, which makes the closure good for a
  // single run.
  auto merge = [vault, archive = std::move(archive)]() mutable {
    return import_archive_job(*vault, std::move(archive));
  };
  auto job = co_await rt.run_blocking(std::move(merge));
  co_return job_reply(std::move(job), "Archive import", [](const ImportResult& r) { return to_json(r); });
}

}  // namespace vanto
