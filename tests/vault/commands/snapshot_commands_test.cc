/*
 * Runs the snapshot commands against a vault folder on disk. Entries are appended to a
 * competition's log, a command archives them under that competition's snapshots folder, and the
 * reply or error is compared as text. Creating and reading are tasks that go through run_task with
 * a Runtime, while listing is called directly on the manager. File names carry the fixture clock's
 * time, which stands still until a test calls set_clock, so full names can be written out. The
 * last test needs no vault and feeds hand-made outcomes to job_reply.
 */
#include "vault/commands/snapshot_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "common/file_io.h"
#include "vault/commands/command_test.h"
#include "vault/commands/job_reply.h"
#include "vault/snapshots.h"

namespace vanto {
namespace {

using testing::entry;
using testing::run_task;
using testing::write_all;
namespace fs = std::filesystem;

class VaultCommandsSnapshot : public testing::CommandTest {
 protected:
  // The result of lock() is a temporary that lives until append_entries has returned, so the state
  // stays held for the whole append. A failed ASSERT_TRUE leaves this helper only; the calling
  // test carries on.
  void append(std::string_view id, std::vector<Entry> batch) { ASSERT_TRUE(append_entries(*open(id)->lock(), batch)); }
  CommandResult snapshot_now(std::string id, std::string reason) {
    return run_task(rt_, vault_snapshot_now(rt_, manager_, std::move(id), std::move(reason)));
  }
  CommandResult read_snapshot(std::string id, std::string filename) {
    return run_task(rt_, vault_read_snapshot(rt_, manager_, std::move(id), std::move(filename)));
  }
  // A member of the derived fixture is destroyed before its base class, so the runtime goes before
  // manager_ does.
  Runtime rt_{1, 1};
};

using testing::throwing_write;

TEST_F(VaultCommandsSnapshot, SnapshotNowRepliesTheNewRow) {
  append("c1", {entry("d/1"), entry("d/2")});
  // An empty reason is replaced by "manual", which shows up in the file name, the reason and the
  // milestone flag.
  auto manual = snapshot_now("c1", "");
  ASSERT_TRUE(manual) << manual.error();
  const auto rows = list_snapshots(vault() / "c1" / "snapshots");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*manual, R"({"filename":"2026-03-14T09-26-53Z-manual.vanto","createdAt":"2026-03-14T09:26:53Z",)"
                     R"("reason":"manual","entryCount":2,"bytes":)" +
                         std::to_string(rows[0].bytes) + R"(,"milestone":true})");

  // The clock has not moved, so both calls want the same name. The second gets "-1" before the
  // extension instead of overwriting the first.
  auto first = snapshot_now("c1", "auto");
  auto second = snapshot_now("c1", "auto");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->find(R"("filename":"2026-03-14T09-26-53Z-auto.vanto")"), std::string::npos) << *first;
  EXPECT_NE(first->find(R"("milestone":false)"), std::string::npos) << *first;
  EXPECT_NE(second->find(R"("filename":"2026-03-14T09-26-53Z-auto-1.vanto")"), std::string::npos) << *second;
}

TEST_F(VaultCommandsSnapshot, SnapshotNowFailures) {
  EXPECT_EQ(snapshot_now("../c1", "x"), std::unexpected(std::string("Invalid competition ID")));

  open("c1");
  // A plain file in the folder's place makes the write fail with an ordinary error. The
  // competition is opened first because that creates the c1 folder this file goes into.
  write_all(vault() / "c1" / "snapshots", "a file where the folder should be");
  auto failed = snapshot_now("c1", "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not write snapshot: ")) << failed.error();

  // With the blocking file still there the call would fail as above and not get as far as the
  // write hook. The hook throws, and the exception comes back as a "task failed" reply.
  fs::remove(vault() / "c1" / "snapshots");
  fileio::set_write_hook_for_testing(throwing_write);
  auto died = snapshot_now("c1", "x");
  fileio::set_write_hook_for_testing(nullptr);
  EXPECT_EQ(died, std::unexpected(std::string("Snapshot task failed: disk on fire")));
}

TEST_F(VaultCommandsSnapshot, ListSnapshotsNewestFirst) {
  EXPECT_EQ(vault_list_snapshots(*manager_, "fresh"), "[]");
  EXPECT_TRUE(fs::is_directory(vault() / "fresh")) << "opened like any competition";
  EXPECT_EQ(vault_list_snapshots(*manager_, "a.b"), std::unexpected(std::string("Invalid competition ID")));

  ASSERT_TRUE(snapshot_now("c1", "first"));
  // One second after the first snapshot, so the times differ and the newest must come first:
  // 09:26:54 before 09:26:53.
  set_clock(1773480414);
  ASSERT_TRUE(snapshot_now("c1", "second"));
  auto reply = vault_list_snapshots(*manager_, "c1");
  ASSERT_TRUE(reply);
  const auto rows = list_snapshots(vault() / "c1" / "snapshots");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].reason, "second");
  EXPECT_EQ(*reply, snapshot_rows_json(rows));
  EXPECT_TRUE(reply->starts_with(R"([{"filename":"2026-03-14T09-26-54Z-second.vanto",)")) << *reply;
}

TEST_F(VaultCommandsSnapshot, ReadSnapshotGivesTheArchiveBack) {
  append("c1", {entry("d/1")});
  auto row = snapshot_now("c1", "before-pools");
  ASSERT_TRUE(row);
  auto reply = read_snapshot("c1", "2026-03-14T09-26-53Z-before-pools.vanto");
  ASSERT_TRUE(reply) << reply.error();
  auto archive = json::read_text<VantoBackupArchive>(*reply);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive_json_text(*archive), *reply) << "the file form, sha256 included";
  EXPECT_EQ(archive->entries, std::vector<Entry>{entry("d/1")});
  EXPECT_TRUE(validate_backup_archive(*archive));
}

TEST_F(VaultCommandsSnapshot, ReadSnapshotRefusesNamesThatLeaveTheFolder) {
  // A NUL would end the name early at the system call.
  const std::string names[] = {
      "../x.vanto", "a/b.vanto", "a\\b.vanto", "x..vanto", "..", std::string("x\0y", 3), std::string("x.vanto\0", 8)};
  // The explicit lengths 3 and 8 keep the NUL, which a plain character pointer would cut off. Two
  // dots in a row are refused even inside a name, as in x..vanto, while the single dots of
  // x.y.vanto pass.
  for (const std::string& name : names) {
    EXPECT_EQ(read_snapshot("c9", name), std::unexpected(std::string("Invalid snapshot filename"))) << name;
  }
  EXPECT_FALSE(fs::exists(vault() / "c9")) << "refused before anything is touched";
  EXPECT_TRUE(is_safe_snapshot_filename("2026-03-14T09-26-53Z-auto.vanto"));
  EXPECT_TRUE(is_safe_snapshot_filename("x.y.vanto"));
}

TEST_F(VaultCommandsSnapshot, ReadSnapshotFailures) {
  EXPECT_EQ(read_snapshot("a b", "x.vanto"), std::unexpected(std::string("Invalid competition ID")));
  EXPECT_EQ(read_snapshot("c1", "missing.vanto"),
            std::unexpected(std::string("Could not read snapshot: No such file or directory")));
  fs::create_directories(vault() / "c1" / "snapshots");
  // An empty name passes the filename check and then names the snapshots folder itself. The folder
  // has to exist by now, or the error would be the one for a missing file.
  EXPECT_EQ(read_snapshot("c1", ""), std::unexpected(std::string("Could not read snapshot: Is a directory")));

  // A plain-JSON archive whose content no longer matches its checksum.
  append("c1", {entry("d/1")});
  VantoBackupArchive a = build_backup_archive("c1", VantoBackupMeta{}, open("c1")->lock()->log.entries(), "x");
  // The checksum was computed when the archive was built, so changing a key afterwards leaves the
  // two in disagreement.
  a.entries[0].key = "changed";
  write_all(vault() / "c1" / "snapshots" / "edited.vanto", archive_json_text(a));
  EXPECT_EQ(read_snapshot("c1", "edited.vanto"),
            std::unexpected(std::string("Backup checksum mismatch (file may be corrupted or modified)")));
}

TEST(VaultCommandsJobReply, TurnsTheJobOutcomeIntoTheReply) {
  auto text = [](int v) { return std::to_string(v); };
  using Job = JobResult<std::expected<int, std::string>>;
  EXPECT_EQ(job_reply(Job(std::unexpected(std::string("cancelled"))), "Read snapshot", text),
            std::unexpected(std::string("Read snapshot task failed: cancelled")));
  // The inner std::expected has to be spelled out, since a bare std::unexpected would fill the
  // outer layer as above. An outer error gets the "Read snapshot task failed: " prefix, an inner
  // one passes unchanged, and a value goes through the text function.
  EXPECT_EQ(job_reply(Job(std::expected<int, std::string>(std::unexpected(std::string("Could not read snapshot: x")))),
                      "Read snapshot", text),
            std::unexpected(std::string("Could not read snapshot: x")));
  EXPECT_EQ(job_reply(Job(7), "Read snapshot", text), "7");
}

}  // namespace
}  // namespace vanto
