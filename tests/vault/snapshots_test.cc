/*
 * Checks how a competition's snapshots are named, written, indexed, pruned and listed, and how the
 * runs over the open competitions choose what to write. Entries are appended through the fixture,
 * write_snapshot stores an archive in the snapshots folder, and list_snapshots answers from
 * index.json as long as its rows match the files. The clock is set by hand because file names,
 * sort order and pruning depend on it. The competition's dirty flag links the parts: an append
 * sets it and a successful snapshot clears it.
 */
#include "vault/snapshots.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/vault_fixture.h"
#include "vault/backup_archive.h"
#include "vault/open_competition.h"
#include "vault/snapshot_jobs.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::read_all;
using testing::write_all;

// Tests that don't call set_clock expect this time in their file names, so the fixture's clock has
// to start here.
constexpr std::int64_t kT0 = 1773480413;  // 2026-03-14T09:26:53Z

class Snapshots : public testing::VaultTest {
 protected:
  std::filesystem::path folder(std::string_view id) { return vault() / id / "snapshots"; }
};

// The part before "Z-" gives the time, with the dashes in the clock part turned back into colons,
// and the rest is the reason. A collision number stays in the reason, as in "auto-2". Without "Z-"
// the whole stem becomes the time and the reason is "manual", whereas an empty reason after "Z-"
// stays empty.
TEST(SnapshotFileName, Parse) {
  struct Case {
    const char* name;
    const char* time;
    const char* reason;
  };
  const Case cases[] = {
      {"2026-03-14T09-26-53Z-auto.vanto", "2026-03-14T09:26:53Z", "auto"},
      {"2026-03-14T09-26-53Z-auto-2.vanto", "2026-03-14T09:26:53Z", "auto-2"},
      {"2026-03-14T09-26-53Z-.vanto", "2026-03-14T09:26:53Z", ""},
      {"notes.vanto", "notes", "manual"},
      {"20260314Z-x", "20260314Z", "x"},
      {".vanto", "", "manual"},
  };
  for (const Case& c : cases) {
    auto [time, reason] = parse_snapshot_file_name(c.name);
    EXPECT_EQ(time, c.time) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

TEST_F(Snapshots, WriteNamesIndexesAndClearsTheDirtyFlag) {
  append("c1", 3);
  ASSERT_TRUE(open("c1")->lock()->dirty);
  // The reason is made fit for a file name: letters are lowercased, and the spaces and the
  // exclamation mark each become a dash, hence the dash at the end.
  auto row = write_snapshot(*manager_, "c1", "Pre Pool Draw!");
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->filename, "2026-03-14T09-26-53Z-pre-pool-draw-.vanto");
  EXPECT_EQ(row->createdAt, "2026-03-14T09:26:53Z");
  EXPECT_EQ(row->reason, "pre-pool-draw-");
  EXPECT_EQ(row->entryCount, 3u);
  EXPECT_TRUE(row->milestone);
  EXPECT_EQ(row->bytes, read_all(folder("c1") / row->filename).size());
  EXPECT_EQ(testing::mode_of(folder("c1") / row->filename), 0600u);
  {
    // The inner scope gives up the lock before more snapshots of the same competition are written.
    auto c = open("c1")->lock();
    EXPECT_FALSE(c->dirty);
    EXPECT_EQ(c->lastSnapshot, "2026-03-14T09:26:53Z");
  }
  // The file is a valid archive of the competition.
  auto archive = read_backup_file(read_all(folder("c1") / row->filename));
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->entries.size(), 3u);
  EXPECT_EQ(archive->competitionId, "c1");

  // Same reason within the same second: -1, then -2.
  EXPECT_EQ(write_snapshot(*manager_, "c1", "Pre Pool Draw!")->filename, "2026-03-14T09-26-53Z-pre-pool-draw--1.vanto");
  EXPECT_EQ(write_snapshot(*manager_, "c1", "Pre Pool Draw!")->filename, "2026-03-14T09-26-53Z-pre-pool-draw--2.vanto");
  EXPECT_EQ(write_snapshot(*manager_, "c1", "")->reason, "manual");

  // Newest first by name, which is descending byte order.
  std::vector<std::string> names;
  for (const auto& r : list_snapshots(folder("c1"))) names.push_back(r.filename);
  // The names first differ after "draw-", where '.' (0x2E) sorts above '-' (0x2D). Descending
  // order therefore puts the plain name before --2 and --1, although it was written first, and
  // "manual" comes last because 'm' is below 'p'.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "2026-03-14T09-26-53Z-pre-pool-draw-.vanto", "2026-03-14T09-26-53Z-pre-pool-draw--2.vanto",
                       "2026-03-14T09-26-53Z-pre-pool-draw--1.vanto", "2026-03-14T09-26-53Z-manual.vanto"}));
  EXPECT_EQ(diag_records("vault_snapshot_created").size(), 4u);
  EXPECT_NE(
      diag_records("vault_snapshot_created")[0].find(R"("fields":{"bytes":)" + std::to_string(row->bytes) +
                                                     R"(,"competitionId":"c1","entries":3,"reason":"pre-pool-draw-"})"),
      std::string::npos);
}

// The plain name and the suffixes 1 to 999 are occupied, so the next write has no free name and
// has to overwrite the plain one.
TEST_F(Snapshots, AllCollisionNumbersTakenReplacesThePlainName) {
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "x"));
  for (int n = 1; n <= 999; ++n)
    write_all(folder("c1") / ("2026-03-14T09-26-53Z-x-" + std::to_string(n) + ".vanto"), "");
  // The first archive held no entries. One entry in the final file therefore proves that it was
  // replaced and not just left in place.
  append("c1", 1);
  auto row = write_snapshot(*manager_, "c1", "x");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->filename, "2026-03-14T09-26-53Z-x.vanto");
  EXPECT_EQ(read_backup_file(read_all(folder("c1") / row->filename))->entryCount, 1u);
}

TEST_F(Snapshots, PruningKeepsTheNewest24AndOnePerHourForTenHours) {
  struct Case {
    const char* name;
    int step_seconds;  // between successive timer snapshots
    std::size_t kept;
  };
  // Forty timer snapshots are written in each case. At 10 seconds apart they end at 09:06:30, all
  // in one hour, so 24 newest plus 1 for the hour gives 25. At one per hour, 24 newest plus 10
  // older hours gives 34.
  const Case cases[] = {{"within one hour", 10, 25}, {"one per hour", 3600, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own competition, so the files of one don't count towards the other. The
    // snapshot with the reason "milestone" adds one to both totals.
    const std::string id = c.step_seconds == 10 ? "hour" : "hours";
    ASSERT_TRUE(write_snapshot(*manager_, id, "milestone"));
    for (int i = 0; i < 40; ++i) {
      set_clock(1773478800 + i * c.step_seconds);  // from 2026-03-14T09:00:00Z
      ASSERT_TRUE(write_snapshot(*manager_, id, "auto"));
    }
    auto names = snapshot_files(id);
    EXPECT_EQ(names.size(), c.kept + 1) << "milestones are never pruned";
    const auto rows = list_snapshots(folder(id));
    EXPECT_EQ(rows.size(), c.kept + 1);
    // The index has no member for a pruned file.
    EXPECT_EQ(read_snapshot_index(folder(id)).size(), c.kept + 1);
  }
}

// Rows come newest first, so rows[0] is "b" and rows[1] is "a" throughout this test.
TEST_F(Snapshots, ListingReadsOnlyFilesWithoutAMatchingRow) {
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "a"));
  set_clock(kT0 + 1);
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "b"));
  const auto rows = list_snapshots(folder("c1"));
  ASSERT_EQ(rows.size(), 2u);

  // A deleted index is rebuilt from the files.
  std::filesystem::remove(folder("c1") / "index.json");
  EXPECT_EQ(list_snapshots(folder("c1")), rows);
  EXPECT_TRUE(std::filesystem::exists(folder("c1") / "index.json"));

  // A row whose size and time match is trusted without reading the file.
  const auto a = folder("c1") / rows[1].filename;
  const auto time = std::filesystem::last_write_time(a);
  // The content is now garbage, but its size is the same and the next step restores the file time.
  // An unchanged list shows that the row was used without opening the file.
  write_all(a, std::string(rows[1].bytes, 'x'));
  std::filesystem::last_write_time(a, time);
  EXPECT_EQ(list_snapshots(folder("c1")), rows);

  // A changed file is read again; a damaged one drops out of the list but keeps its row.
  write_all(a, "damaged");
  const auto listed = list_snapshots(folder("c1"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], rows[0]);
  EXPECT_EQ(read_snapshot_index(folder("c1")).count(rows[1].filename), 1u);

  // A valid archive under a name without a time: time and reason from the archive.
  std::filesystem::copy_file(folder("c1") / rows[0].filename, folder("c1") / "notes.vanto");
  bool found = false;
  for (const auto& r : list_snapshots(folder("c1"))) {
    if (r.filename != "notes.vanto") continue;
    found = true;
    EXPECT_EQ(r.createdAt, rows[0].createdAt);
    EXPECT_EQ(r.reason, "b");
  }
  EXPECT_TRUE(found);
}

// Listing writes the index back when it has to rebuild it, but it must not create a folder for a
// competition without snapshots.
TEST_F(Snapshots, ListingANeverSnapshottedCompetitionCreatesNothing) {
  EXPECT_TRUE(list_snapshots(folder("c1")).empty());
  EXPECT_FALSE(std::filesystem::exists(folder("c1")));
}

TEST_F(Snapshots, OpenCompetitionRunsHonourTheDirtyFlag) {
  append("c1", 1);
  open("c2");  // clean
  // The automatic run writes c1 alone, because c2 is open but has no changes.
  run_auto_snapshot(*manager_);
  EXPECT_EQ(snapshot_files("c1").size(), 1u);
  EXPECT_EQ(snapshot_files("c2").size(), 0u);
  set_clock(kT0 + 5);
  run_auto_snapshot(*manager_);
  EXPECT_EQ(snapshot_files("c1").size(), 1u) << "nothing changed since";
  // A manual run ignores the flag and writes both. It also leaves both clean, so the automatic run
  // that follows adds nothing.
  run_manual_snapshot(*manager_);
  EXPECT_EQ(snapshot_files("c1").size(), 2u);
  EXPECT_EQ(snapshot_files("c2").size(), 1u);
  set_clock(kT0 + 10);
  run_auto_snapshot(*manager_);
  EXPECT_EQ(snapshot_files("c1").size(), 2u);

  // A competition that fails is logged and the others are still written.
  append("c1", 1);
  append("c2", 1);
  // An ordinary file in place of the folder makes the write for c1 fail, while c2 can still be
  // written.
  std::filesystem::remove_all(folder("c1"));
  write_all(folder("c1"), "a file where the folder should be");
  run_pre_update_snapshot(*manager_);
  EXPECT_EQ(snapshot_files("c2").size(), 2u);
  const auto failed = diag_records("vault_snapshot_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(R"("competitionId":"c1","error":"Could not write snapshot: )"), std::string::npos)
      << failed[0];
  EXPECT_NE(failed[0].find(R"("reason":"pre-update")"), std::string::npos);
  // The next automatic run then still sees unsaved changes and tries c1 again.
  EXPECT_TRUE(open("c1")->lock()->dirty) << "a failed write leaves the flag set";
}

}  // namespace
}  // namespace vanto
