// Page commands that move a whole competition in and out of the vault as
// one backup file: export to a file the user chooses, pick a file and hand
// its archive to the page, and merge an archive the page sends back.
//
// The commands are tasks: file work runs as blocking jobs, dialogs on the
// GUI thread. Nothing is kept between picking a file and importing it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_result.h"
#include "common/json/record.h"
#include "common/runtime.h"
#include "platform/dialogs.h"
#include "vault/backup_archive.h"
#include "vault/vault_manager.h"

namespace vanto {

// The reply of the commands that write a file the user chose.
struct SaveFileResult {
  bool saved = false;               // the file was written
  std::optional<std::string> path;  // the chosen path, when written

  friend bool operator==(const SaveFileResult&, const SaveFileResult&) = default;
};
VANTO_JSON_RECORD(SaveFileResult, (saved, path))
std::string to_json(const SaveFileResult& r);  // compact

struct ImportResult {
  std::string competitionId;       // the archive's
  std::uint64_t addedEntries = 0;  // the archive's entries new to the log

  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};
VANTO_JSON_RECORD(ImportResult, (competitionId, addedEntries))
std::string to_json(const ImportResult& r);  // compact

// A fresh archive of a competition, ready to be written.
struct ExportedBackup {
  std::string bytes;        // the gzip file form
  std::string defaultName;  // mirror_folder_name of the competition, ".vanto"
};

// Builds the archive (reason "manual-export") under the competition's lock
// and compresses it after releasing it. Nothing is written: the archive is
// not a snapshot. Errors: the open's text, "Could not compress backup: ...".
std::expected<ExportedBackup, std::string> export_backup_job(VaultManager& vault, std::string_view competitionId);

// The name the save dialog offers: `defaultName` when `suggestedName` is
// empty after trimming white space, else `suggestedName` as given, with
// ".vanto" added unless it already ends so (case-sensitive).
std::string offered_backup_name(std::string_view suggestedName, std::string_view defaultName);

// Writes the file atomically (no .bak, mode 0666 before umask). Error:
// "Could not write backup file: ..."; no partial file is left.
std::expected<void, std::string> write_backup_file_job(const std::filesystem::path& path, std::string_view bytes);

// A validated archive from a file, gzip or plain JSON. A file larger than
// kMaxBackupTextBytes is refused before it is opened. Errors: "Could not
// inspect backup file: ...", "Backup file exceeds maximum supported size",
// "Could not read backup file: ...", or read_backup_file's text.
std::expected<VantoBackupArchive, std::string> load_backup_file_job(const std::filesystem::path& path);

// Merges a validated archive into its competition (created when new):
// a "pre-restore" snapshot when the log holds entries, the archive's five
// metadata members through apply_competition_meta, the entries whose ids
// the log lacks, then a "post-import" snapshot; snapshot failures are
// ignored. Errors: the validation's text (nothing opened), the open's,
// "Could not save imported metadata: ...", "Could not save imported
// entries: ..." (the metadata stays applied).
std::expected<ImportResult, std::string> import_archive_job(VaultManager& vault, VantoBackupArchive archive);

// Builds the archive, offers it in a save dialog and writes it where the
// user chose. Replies SaveFileResult ({saved: false, path: null} on cancel).
// Besides the jobs' errors: "Backup export task failed: ...", "Could not
// resolve selected file path: ...", "Backup save task failed: ...".
asio::awaitable<CommandResult> vault_export_backup_file(Runtime& rt, GuiThread& gui, Dialogs& dialogs,
                                                        std::shared_ptr<VaultManager> vault, std::string competitionId,
                                                        std::string suggestedName);

// Asks for a backup file and replies its archive (text in declaration
// order, with sha256), or null on cancel. Besides the job's errors: "Could
// not resolve selected file: ...", "Backup import task failed: ...".
asio::awaitable<CommandResult> vault_pick_import_file(Runtime& rt, GuiThread& gui, Dialogs& dialogs);

// Runs import_archive_job and replies ImportResult. Besides the job's
// errors: "Archive import task failed: ...". No event goes to the page or
// the LAN; a hosting server shares the same open competition.
asio::awaitable<CommandResult> vault_import_archive(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                    VantoBackupArchive archive);

}  // namespace vanto
