/*
 * Runs the backup commands end to end: exporting a stored competition to a file, picking a file,
 * and importing its archive into a vault. The fixture runs each command on its own runtime and
 * blocks for the reply, while scripted dialogs supply the path a user would choose. A path must be
 * queued before the command that consumes it, and with none queued the dialog counts as cancelled.
 * Archives come from a real export or from a helper that gives hand-made ones a matching checksum.
 */
#include "vault/commands/backup_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

#include "common/file_io.h"
#include "support/vault_fixture.h"
#include "vault/commands/command_test.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"
#include "vault/vault_setup.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

using testing::outcome;
using testing::run_task;
using testing::throwing_write;

// Every write(2) through the file layer throws while this lives, so that a
// blocking job ends without completing.
struct ThrowingWrites {
  ThrowingWrites() { fileio::set_write_hook_for_testing(&throwing_write); }
  // Clears the hook rather than restoring an earlier one, so two of these must not be nested. A
  // hook left set would make file writes in later tests throw too.
  ~ThrowingWrites() { fileio::set_write_hook_for_testing(nullptr); }
};

class VaultCommandsBackup : public testing::VaultTest {
 protected:
  CommandResult run(asio::awaitable<CommandResult> task) { return run_task(rt_, std::move(task)); }
  CommandResult export_file(std::string id, std::string suggested) {
    return run(vault_export_backup_file(rt_, gui_, dialogs_, manager_, std::move(id), std::move(suggested)));
  }
  CommandResult pick() { return run(vault_pick_import_file(rt_, gui_, dialogs_)); }
  CommandResult import(std::shared_ptr<VaultManager> vault, VantoBackupArchive a) {
    return run(vault_import_archive(rt_, std::move(vault), std::move(a)));
  }

  // Opening an id that has no folder yet creates the competition, so tests also use this for
  // setup.
  std::shared_ptr<CompetitionVault> open(VaultManager& vault, std::string_view id) {
    auto v = open_competition_vault(vault, id);
    EXPECT_TRUE(v) << v.error();
    return *v;
  }
  // Stores n entries with ids d/0, d/1 and so on, keys k/0, k/1 and the index as value. An empty
  // name leaves the competition metadata unset, so an export has only the id to build a file name
  // from.
  void seed(std::string_view id, std::string_view name, int n) {
    auto c = open(*manager_, id)->lock();
    if (!name.empty()) c->meta.competition = json::Object{{"name", name}};
    c->meta.events = {json::Object{{"id", "e1"}}};
    std::vector<Entry> batch;
    for (int i = 0; i < n; ++i) {
      batch.push_back(
          Entry{"d/" + std::to_string(i), "k/" + std::to_string(i), json::RawJson(json::Value(i)), {}, "t"});
    }
    // A failure here returns from seed only; the calling test carries on.
    ASSERT_TRUE(append_entries(*c, std::move(batch)));
  }
  std::string default_name_offered() {
    const auto shown = dialogs_.shown();
    return shown.empty() ? "" : shown.back().default_name;
  }
  // Sorted by reason, so the expected lists do not depend on the order in which snapshots are
  // listed.
  std::vector<std::string> snapshot_reasons(const fs::path& vault_dir, std::string_view id) {
    std::vector<std::string> out;
    for (const SnapshotInfo& s : list_snapshots(vault_dir / id / "snapshots")) out.push_back(s.reason);
    std::sort(out.begin(), out.end());
    return out;
  }
  // An archive the checksum accepts.
  VantoBackupArchive sealed(std::string id, std::vector<Entry> entries) {
    VantoBackupArchive a;
    a.format = "vanto-backup";
    a.createdAt = "2026-03-14T09:26:53Z";
    a.reason = "manual";
    a.appVersion = "0.1.0";
    a.competitionId = std::move(id);
    // Must be read before the entries are moved into the archive below.
    a.entryCount = entries.size();
    a.meta.competition = json::Object{{"name", "Imported"}};
    a.entries = std::move(entries);
    // Has to come last, because it is computed from the fields filled in above.
    a.sha256 = archive_checksum(a);
    return a;
  }

  // Declared before the dialogs and the GUI loop, so it is destroyed after them.
  Runtime rt_{2, 2};
  LoopThread gui_;
  ScriptedDialogs dialogs_;
};

TEST(VaultCommandsBackupName, OfferedName) {
  struct Case {
    const char* suggested;
    const char* offered;
  };
  // A suggestion of nothing but whitespace, the no-break space included, falls back to the
  // default. The extension test is case-sensitive, so club.VANTO gets a second one, and spaces
  // around a real name are kept.
  const Case cases[] = {
      {"", "default.vanto"},        {" \t\u00a0", "default.vanto"},
      {"club.vanto", "club.vanto"}, {"club.VANTO", "club.VANTO.vanto"},
      {"club", "club.vanto"},       {" club ", " club .vanto"},
  };
  for (const Case& c : cases) EXPECT_EQ(offered_backup_name(c.suggested, "default.vanto"), c.offered) << c.suggested;
}

TEST_F(VaultCommandsBackup, ExportOffersTheDefaultNameAndCancelWritesNothing) {
  // Each run of characters other than ASCII letters and digits becomes one hyphen and the rest is
  // lower-cased. The quote and É together give one hyphen, é gives the next, and the final
  // exclamation mark leaves none.
  seed("c1", "Open d'Épée 2024!", 2);
  // Without a name the file is called after the first 12 of the id's 16 characters.
  seed("abcdefghijklmnop", "", 0);

  EXPECT_EQ(export_file("c1", "  "), R"({"saved":false,"path":null})");
  EXPECT_EQ(default_name_offered(), "open-d-p-e-2024.vanto");
  EXPECT_EQ(dialogs_.shown().back().kind, "save");
  EXPECT_EQ(dialogs_.shown().back().filter.name, "vanto backup");
  EXPECT_EQ(dialogs_.shown().back().filter.extensions, std::vector<std::string>{"vanto"});

  EXPECT_EQ(export_file("abcdefghijklmnop", ""), R"({"saved":false,"path":null})");
  EXPECT_EQ(default_name_offered(), "abcdefghijkl.vanto");

  EXPECT_TRUE(snapshot_reasons(vault(), "c1").empty()) << "an export is not a snapshot";
}

TEST_F(VaultCommandsBackup, AnExportedFileImportsIntoAFreshDataFolder) {
  seed("c1", "Spring Open", 3);
  const fs::path file = data() / "out" / "spring.vanto";
  fs::create_directories(file.parent_path());
  // The dialog may answer with a file URL; the reply below carries the plain path.
  dialogs_.queue("file://" + file.string());
  EXPECT_EQ(export_file("c1", "spring"), R"({"saved":true,"path":")" + file.string() + R"("})");
  EXPECT_EQ(default_name_offered(), "spring.vanto");
  const std::string bytes = read_all(file);
  ASSERT_GE(bytes.size(), 2u);
  // The two bytes that open a gzip stream.
  EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");

  dialogs_.queue(file.string());
  const CommandResult picked = pick();
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(dialogs_.shown().back().kind, "open");
  EXPECT_EQ(dialogs_.shown().back().filter.extensions, (std::vector<std::string>{"vanto", "json"}));
  auto archive = json::read_text<VantoBackupArchive>(*picked);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->reason, "manual-export");
  // Picking replies the archive as JSON text, identical to what serializing the parsed archive
  // gives.
  EXPECT_EQ(*picked, archive_json_text(*archive));

  testing::TempDir other;
  auto fresh = build_vault_manager(other.path(), false);
  EXPECT_EQ(import(fresh, *archive), R"({"competitionId":"c1","addedEntries":3})");
  EXPECT_EQ(read_all(other.path() / "vault/c1/log.ndjson"), read_all(vault() / "c1/log.ndjson"));
  EXPECT_EQ(open(*fresh, "c1")->lock()->meta.competition, (json::Value(json::Object{{"name", "Spring Open"}})));
  EXPECT_EQ(snapshot_reasons(other.path() / "vault", "c1"), std::vector<std::string>{"post-import"})
      << "a new competition gets no pre-restore snapshot";

  set_clock(1773480500);
  // All three ids are already stored, so nothing is added, yet the import still takes a snapshot
  // before and after. With the one from the first import that makes three.
  EXPECT_EQ(import(fresh, *archive), R"({"competitionId":"c1","addedEntries":0})");
  EXPECT_EQ(snapshot_reasons(other.path() / "vault", "c1"),
            (std::vector<std::string>{"post-import", "post-import", "pre-restore"}));
}

TEST_F(VaultCommandsBackup, ImportMergesIntoTheStoredLog) {
  seed("c1", "Local", 2);  // d/0, d/1
  // The id d/1 collides with a stored entry while x/1 is new, so one entry is added and the log
  // grows from 2 to 3.
  std::vector<Entry> incoming{Entry{"d/1", "other", json::RawJson(json::Value("archive")), {}, "t"},
                              Entry{"x/1", "k", json::RawJson(json::Value(9)), {}, "t"}};
  {
    // The inner scope releases the lock before the import works on the same competition from
    // another thread.
    auto c = open(*manager_, "c1")->lock();
    c->meta.hostAccount = "host7";
  }
  EXPECT_EQ(import(manager_, sealed("c1", incoming)), R"({"competitionId":"c1","addedEntries":1})");
  auto c = open(*manager_, "c1")->lock();
  ASSERT_EQ(c->log.size(), 3u);
  EXPECT_EQ(c->log.entries()[1].key, "k/1") << "a stored id keeps the stored entry";
  EXPECT_EQ(c->log.entries()[2].id, "x/1");
  EXPECT_EQ(c->meta.competition, (json::Value(json::Object{{"name", "Imported"}})));
  // The competition data comes from the archive, but the local host account survives the import.
  EXPECT_EQ(c->meta.hostAccount, "host7");
  // The version starts at 1 and the import raises it once.
  EXPECT_EQ(c->meta.metaVersion, 2u);
}

TEST_F(VaultCommandsBackup, ImportIsRefusedWhenTheNextSnapshotCouldNotBeRead) {
  // One such value fits under the cap but two do not: with a cap of 100 each would have 51
  // characters, 102 together.
  const std::string half(kMaxBackupTextBytes / 2 + 1, 'x');
  ASSERT_TRUE(
      append_entries(*open(*manager_, "c1")->lock(), {Entry{"d/1", "k", json::RawJson(json::Value(half)), {}, "t"}}));
  EXPECT_EQ(outcome(import(manager_, sealed("c1", {Entry{"d/2", "k", json::RawJson(json::Value(half)), {}, "t"}}))),
            "error: Backup file exceeds maximum supported size");
  EXPECT_EQ(open(*manager_, "c1")->lock()->log.size(), 1u);
  EXPECT_EQ(open(*manager_, "c1")->lock()->meta.metaVersion, 1u) << "nothing applied";
}

TEST_F(VaultCommandsBackup, ExportErrors) {
  seed("c1", "Club", 1);
  // No path is queued, so a cancelled dialog would give a saved:false reply; the error shows that
  // the id is checked regardless.
  EXPECT_EQ(outcome(export_file("../c1", "")), "error: Invalid competition ID");

  dialogs_.queue("https://example.invalid/x");
  EXPECT_EQ(outcome(export_file("c1", "")),
            "error: Could not resolve selected file path: not a local file path: "
            "https://example.invalid/x");

  // A regular file used as a parent folder makes the system refuse the path.
  write_all(data() / "plain-file", "x");
  dialogs_.queue((data() / "plain-file/club.vanto").string());
  EXPECT_EQ(outcome(export_file("c1", "")), "error: Could not write backup file: Not a directory");

  dialogs_.queue((data() / "club.vanto").string());
  {
    // The target is writable, so only the hook can fail the save. What the job throws comes back
    // as the error text of the reply.
    ThrowingWrites failing;
    EXPECT_EQ(outcome(export_file("c1", "")), "error: Backup save task failed: disk on fire");
  }
}

TEST_F(VaultCommandsBackup, PickReadsGzipAndPlainJsonAndCancels) {
  EXPECT_EQ(pick(), "null");

  const VantoBackupArchive a = sealed("c9", {Entry{"d/1", "k", json::RawJson(json::Value(1)), {}, "t"}});
  const fs::path plain = data() / "backup.json";
  write_all(plain, archive_json_text(a));
  dialogs_.queue(plain.string());
  EXPECT_EQ(pick(), archive_json_text(a));

  const fs::path packed = data() / "backup.vanto";
  write_all(packed, *gzip_archive(a));
  dialogs_.queue(packed.string());
  EXPECT_EQ(pick(), archive_json_text(a));
  EXPECT_FALSE(fs::exists(vault() / "c9")) << "picking changes nothing in the vault";
}

TEST_F(VaultCommandsBackup, PickErrors) {
  // An unexpected success is returned with an "ok: " prefix, so it fails the comparison and prints
  // readably.
  auto failure = [&](const std::string& location) {
    dialogs_.queue(location);
    CommandResult r = pick();
    return r ? "ok: " + *r : r.error();
  };
  EXPECT_EQ(failure("https://example.invalid/x"),
            "Could not resolve selected file: not a local file path: https://example.invalid/x");
  EXPECT_EQ(failure((data() / "missing.vanto").string()), "Could not inspect backup file: No such file or directory");
  // A folder passes the inspection that stops a missing file and fails only when it is read.
  EXPECT_EQ(failure(data().string()), "Could not read backup file: Is a directory");

  // Plain JSON under a .vanto name still reaches the JSON parser, so the extension does not decide
  // how a file is decoded.
  write_all(data() / "empty.vanto", "{}");
  EXPECT_TRUE(
      failure((data() / "empty.vanto").string()).starts_with("Backup file is not valid JSON: missing field `format`"));

  const VantoBackupArchive bad = [&] {
    VantoBackupArchive a = sealed("c9", {});
    // Overwritten after sealing, so the checksum is the only thing wrong with the archive.
    a.sha256 = std::string(64, '0');
    return a;
  }();
  write_all(data() / "bad.vanto", archive_json_text(bad));
  EXPECT_EQ(failure((data() / "bad.vanto").string()), "Backup checksum mismatch (file may be corrupted or modified)");
}

// Sparse files that start like a gzip stream: a file that is read fails to
// decompress, so only a file refused by its size gives the size text.
TEST_F(VaultCommandsBackup, PickRefusesAnOversizedFileBeforeOpeningIt) {
  auto sparse = [&](const char* name, off_t size) {
    const fs::path p = data() / name;
    write_all(p, "\x1f\x8b");
    const int fd = ::open(p.c_str(), O_WRONLY);
    // Extends the two-byte file to the wanted size; the added range reads as zeros and needs next
    // to no disk space.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p.string();
  };
  const off_t cap = static_cast<off_t>(kMaxBackupTextBytes);
  dialogs_.queue(sparse("over.vanto", cap + 1));
  EXPECT_EQ(outcome(pick()), "error: Backup file exceeds maximum supported size");
  // The limit is inclusive: a file of exactly the cap is read and then fails as gzip, while one
  // byte more is refused for its size.
  dialogs_.queue(sparse("cap.vanto", cap));
  const CommandResult at_cap = pick();
  ASSERT_FALSE(at_cap);
  EXPECT_TRUE(at_cap.error().starts_with("Could not decompress backup file: ")) << at_cap.error();
}

TEST_F(VaultCommandsBackup, ImportErrors) {
  VantoBackupArchive tampered = sealed("c5", {Entry{"d/1", "k", json::RawJson(json::Value(1)), {}, "t"}});
  // Picks a character that surely differs from the current one, whatever the checksum begins with.
  tampered.sha256[0] = tampered.sha256[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(outcome(import(manager_, tampered)), "error: Backup checksum mismatch (file may be corrupted or modified)");
  EXPECT_FALSE(fs::exists(vault() / "c5")) << "refused before the competition is opened";

  // The checksum matches here, so the refusal comes from the id alone.
  EXPECT_EQ(outcome(import(manager_, sealed("../c5", {}))), "error: Invalid competition ID");

  // A folder where meta.json goes: the metadata write fails and nothing is appended.
  fs::create_directories(vault() / "c6/meta.json/x");
  const std::vector<Entry> one{Entry{"d/1", "k", json::RawJson(json::Value(1)), {}, "t"}};
  const CommandResult meta = import(manager_, sealed("c6", one));
  ASSERT_FALSE(meta);
  EXPECT_TRUE(meta.error().starts_with("Could not save imported metadata: ")) << meta.error();
  // Metadata is saved before entries are appended, so a failure at the first step leaves the log
  // empty. The next case fails at the second step.
  EXPECT_EQ(open(*manager_, "c6")->lock()->log.size(), 0u);

  // The log replaced by a folder once the competition is open.
  open(*manager_, "c7");
  fs::remove(vault() / "c7/log.ndjson");
  fs::create_directories(vault() / "c7/log.ndjson/x");
  const CommandResult entries = import(manager_, sealed("c7", one));
  ASSERT_FALSE(entries);
  EXPECT_TRUE(entries.error().starts_with("Could not save imported entries: ")) << entries.error();
  EXPECT_EQ(open(*manager_, "c7")->lock()->meta.competition, (json::Value(json::Object{{"name", "Imported"}})))
      << "the metadata stays applied";

  // Stays in force until the test ends, so cases that need working writes must come before it.
  ThrowingWrites failing;
  EXPECT_EQ(outcome(import(manager_, sealed("c8", one))), "error: Archive import task failed: disk on fire");
}

}  // namespace
}  // namespace vanto
