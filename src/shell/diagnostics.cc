/*
 * Gathers the application's state into one pretty-printed JSON text and saves it where the user
 * chooses. vault_export_diagnostics drives the whole path: it awaits the brq2 status, builds the
 * document in a blocking job, asks for a path on the GUI thread and writes the file in a second
 * blocking job. build_diagnostics fills one object from small helpers that each give a section,
 * and from status records that as_value turns from text into values. The document is finished
 * before the dialog opens, so it shows the state at the request and not at the save.
 */
#include "shell/diagnostics.h"

#include <algorithm>
#include <filesystem>

#include "common/app_version.h"
#include "common/atomic_write.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/json/document.h"
#include "common/json/writer.h"
#include "common/utc_time.h"
#include "common/utf8.h"
#include "platform/lan_address.h"
#include "vault/commands/backup_commands.h"
#include "vault/snapshots.h"

namespace vanto {
namespace fs = std::filesystem;
namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif
constexpr std::string_view kOs = "linux";

// A record's compact text as a value tree, whose objects sort their keys.
std::expected<json::Value, std::string> as_value(const std::string& compact) {
  // The text is parsed back into a value, so a record whose text does not parse ends as an error
  // here and never reaches the document.
  auto v = json::parse(compact);
  if (!v) return std::unexpected("Could not serialize diagnostics: " + v.error().to_string());
  return std::move(*v);
}

json::Value mirror_value(const MirrorStatus& m) {
  // An absent text becomes a default-constructed value, so its key stays in the object whether or
  // not the mirror has anything to report.
  auto text = [](const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); };
  return json::Object{{"configured", m.configured},
                      {"error", text(m.error)},
                      {"lastMirroredAt", text(m.lastMirroredAt)},
                      {"ok", m.ok},
                      {"path", text(m.path)}};
}

json::Value competition_row(const std::string& id, CompetitionVault& competition) {
  // The lock handle lives until the function returns, so every figure in the row comes from one
  // state of the competition; list_snapshots runs under it too.
  auto c = competition.lock();
  return json::Object{
      {"competitionId", id},
      {"deadLetterMetaOps", static_cast<std::uint64_t>(c->sync.deadLetterMetaOps.size())},
      {"entries", static_cast<std::uint64_t>(c->log.size())},
      {"lastSnapshotAt", c->lastSnapshot ? json::Value(*c->lastSnapshot) : json::Value()},
      {"pendingMetaOps", static_cast<std::uint64_t>(c->meta.pendingMetaOps.size())},
      {"quarantinedLines", c->quarantinedLines},
      {"recoveredFromBackup", c->recoveredFromBackup},
      {"snapshots", static_cast<std::uint64_t>(list_snapshots(c->snapshots_dir()).size())},
  };
}

json::Value logs_value() {
  std::string dir;
  json::Array lines;
  // The folder and the file are read inside the callback, under the log's lock. With no folder
  // both results stay empty; with a file that cannot be read or is not valid UTF-8, logDir is
  // still reported and only the lines are empty.
  with_diag_log_locked([&](const fs::path& folder) {
    if (folder.empty()) return;
    dir = utf8::repair(folder.string());
    auto text = fileio::read_file(folder / "desktop.jsonl");
    if (!text || !utf8::is_valid(*text)) return;
    for (std::string& line : recent_log_lines(*text)) lines.emplace_back(line);
  });
  return json::Object{{"logDir", dir}, {"recentLines", std::move(lines)}};
}

std::string diagnostics_file_name() {
  std::string time = utc_now_iso();
  // Colons are not allowed in file names on some file systems, so a time part such as 10:20:30
  // becomes 10-20-30.
  std::replace(time.begin(), time.end(), ':', '-');
  return "vanto-diagnostics-" + time + ".json";
}

}  // namespace

std::vector<std::string> recent_log_lines(std::string_view text) {
  std::vector<std::string_view> all;
  while (!text.empty()) {
    // Without a further line feed, lf is npos: substr then takes the whole rest as the last line,
    // whose carriage return is kept. "a\r\n\nb" gives "a", "" and "b".
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    all.push_back(line);
    text = lf == text.npos ? std::string_view() : text.substr(lf + 1);
  }
  const std::size_t first = all.size() > kDiagnosticsLogLines ? all.size() - kDiagnosticsLogLines : 0;
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

std::expected<std::string, std::string> build_diagnostics(VaultManager& vault, const CyranoManager& cyrano,
                                                          const json::Value& brq2, bool localServerRunning) {
  auto cyrano_value = as_value(to_json(snapshot_cyrano_status(cyrano)));
  if (!cyrano_value) return std::unexpected(std::move(cyrano_value.error()));

  // The shared pointers keep each competition alive while its row is built, even if it is closed
  // in the meantime. Collecting them first also means that no row is built during the lookups.
  std::vector<std::pair<std::string, std::shared_ptr<CompetitionVault>>> open;
  for (std::string& id : vault.open_ids()) {
    // One deleted since the ids were copied is left out.
    if (auto c = vault.find_open(id)) open.emplace_back(std::move(id), std::move(c));
  }
  json::Array competitions;
  competitions.reserve(open.size());
  for (const auto& [id, competition] : open) competitions.push_back(competition_row(id, *competition));

  json::Object doc;
  doc["generatedAt"] = utc_now_iso();
  doc["appVersion"] = app_version();
  doc["os"] = kOs;
  doc["arch"] = kArch;
  doc["recoveredFromCrash"] = vault.recovered_from_crash();
  doc["tournamentLock"] = vault.settings().tournamentLock;
  doc["mirror"] = mirror_value(vault.mirror_status_copy());
  doc["localServerRunning"] = localServerRunning;
  doc["cyrano"] = std::move(*cyrano_value);
  doc["brq2"] = brq2;
  doc["addresses"] = lan_addresses_to_value(list_lan_addresses());
  doc["competitions"] = std::move(competitions);
  doc["logs"] = logs_value();
  return json::to_pretty(json::Value(std::move(doc)));
}

// Jobs and dialog starters reach run_blocking and on_gui_thread as named
// closures moved in, never as temporaries (see job_reply.h).
asio::awaitable<CommandResult> vault_export_diagnostics(Runtime& rt, GuiThread& gui, Dialogs& dialogs,
                                                        std::shared_ptr<VaultManager> vault,
                                                        std::shared_ptr<CyranoManager> cyrano,
                                                        std::shared_ptr<Brq2Manager> brq2,
                                                        std::shared_ptr<LocalServerManager> server) {
  const Brq2Status brq2_status = co_await prepare_brq2_status(rt, *brq2);
  auto brq2_value = as_value(to_json(brq2_status));
  if (!brq2_value) co_return std::unexpected(std::move(brq2_value.error()));
  // Sampled before the job starts, so the document tells whether the server ran at that moment.
  const bool running = server->is_running();

  // The closure holds its own shared pointers to both managers, which keeps them alive for as long
  // as the job runs on another thread.
  auto build = [vault, cyrano, brq2 = std::move(*brq2_value), running] {
    return build_diagnostics(*vault, *cyrano, brq2, running);
  };
  auto built = co_await rt.run_blocking(std::move(build));
  // Two results are nested here: the outer one fails when the job itself could not complete, the
  // inner one carries build_diagnostics' own error. The write job below is unpacked the same way.
  if (!built) co_return std::unexpected("Diagnostics build task failed: " + built.error());
  if (!*built) co_return std::unexpected(std::move(built->error()));
  std::string document = std::move(**built);

  const DialogFilter filter{"Diagnostics JSON", {"json"}};
  auto show = [&dialogs, filter, name = diagnostics_file_name()](DialogDone done) {
    dialogs.save_file(filter, name, std::move(done));
  };
  const DialogAnswer answer = co_await on_gui_thread<DialogAnswer>(gui, std::move(show));
  // Cancelling is a normal reply with saved set to false, not an error; the built document is
  // simply dropped.
  if (!answer) co_return to_json(SaveFileResult{false, std::nullopt});
  auto path = location_to_path(*answer);
  if (!path) co_return std::unexpected("Could not resolve diagnostics path: " + path.error());

  // The path is copied because the reply still needs it after the write, while the document is
  // moved since nothing reads it again.
  auto write = [p = *path, bytes = std::move(document)] { return write_file_atomically(p, bytes); };
  auto written = co_await rt.run_blocking(std::move(write));
  if (!written) co_return std::unexpected("Diagnostics save task failed: " + written.error());
  if (!*written) co_return std::unexpected("Could not write diagnostics file: " + written->error());
  // A Linux path can hold bytes that are not UTF-8, so it is repaired for the reply only; the file
  // itself was written under the unrepaired path.
  co_return to_json(SaveFileResult{true, utf8::repair(path->string())});
}

}  // namespace vanto
