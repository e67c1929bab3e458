/*
 * Drives the vault's status, log, append, rename and delete commands against real files and checks
 * the reply, the state in memory, the files on disk and the events sent to the LAN side. Tests
 * prepare state through the fixture's helpers or by editing the locked state directly, run one
 * command, then look again. Reading through a second manager shows what reached the disk, since
 * that manager starts with nothing open. Failures are provoked by putting a directory where a file
 * belongs or by making a file undeletable. Calling host() first matters in several tests, because
 * announcements, the host account and the refusal to delete depend on it.
 */
#include "vault/commands/log_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "vault/commands/command_test.h"
#include "vault/snapshots.h"

namespace vanto {
namespace {

using testing::entry;
using testing::read_all;
using testing::write_all;
namespace fs = std::filesystem;

// An entry with a chosen value, so that two entries sharing an id can be told apart and a test can
// see which of them was kept.
Entry valued(std::string id, int value) {
  Entry e = entry(std::move(id));
  e.value = json::RawJson(json::Value(value));
  return e;
}

// Gives 0 when the file cannot be read by stat. Comparing the number before and after a command
// shows whether the log was replaced by a new file, which comparing contents would miss when the
// rewritten text is the same.
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Setup goes through append(), which calls append_entries directly, while append_cmd() and
// rename() run the commands under test with the fixture's manager and LAN side. Both commands take
// their arguments by value, hence the moves.
class VaultCommandsLog : public testing::CommandTest {
 protected:
  // A failed ASSERT_TRUE returns from this helper only; the test that called it carries on with
  // the entries missing.
  void append(std::string_view id, std::vector<Entry> batch) { ASSERT_TRUE(append_entries(*open(id)->lock(), batch)); }
  std::vector<Entry> entries(std::string_view id) { return open(id)->lock()->log.entries().to_vector(); }
  CommandResult append_cmd(std::string id, std::vector<Entry> batch) {
    return vault_log_append(*manager_, lan_, std::move(id), std::move(batch));
  }
  CommandResult rename(std::string id, std::string from, std::string to) {
    return vault_log_rename(*manager_, lan_, std::move(id), std::move(from), std::move(to));
  }
};

// A competition nobody has written to still gets a full reply, with zero counts and nulls. The
// empty id is refused with an error instead of being opened.
TEST_F(VaultCommandsLog, StatusOfANewCompetition) {
  EXPECT_EQ(vault_status(*manager_, "c1"),
            R"({"competitionId":"c1","entryCount":0,"snapshotCount":0,"lastSnapshotAt":null,"quarantinedCount":0,)"
            R"("deadLetterMetaCount":0,"mirror":{"configured":false,"path":null,"ok":false,"error":null,)"
            R"("lastMirroredAt":null},"recoveredFromCrash":false})");
  EXPECT_EQ(vault_status(*manager_, ""), std::unexpected(std::string("Invalid competition ID")));
}

// Each number comes from a different source: two entries and one quarantined line from the fixture
// folder, one snapshot from write_snapshot, two dead letters from the list resized in memory, and
// the mirror part from the manager's own status. The folder is copied before the new manager is
// made, so that c1 is loaded from it.
TEST_F(VaultCommandsLog, StatusCountsWhatTheCompetitionHolds) {
  copy_fixture("torn-log", vault() / "c1");
  manager_ = make_manager(true);
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "x"));
  open("c1")->lock()->sync.deadLetterMetaOps.resize(2);
  const std::string mirror = (data() / "usb").string();
  manager_->replace_mirror_status(MirrorStatus{true, mirror, false, "gone", std::nullopt});

  EXPECT_EQ(vault_status(*manager_, "c1"),
            R"({"competitionId":"c1","entryCount":2,"snapshotCount":1,"lastSnapshotAt":"2026-03-14T09:26:53Z",)"
            R"("quarantinedCount":1,"deadLetterMetaCount":2,"mirror":{"configured":true,"path":")" +
                mirror + R"(","ok":false,"error":"gone","lastMirroredAt":null},"recoveredFromCrash":true})");
}

// Order is that of appending, not of ids: d/2 was appended first and stays ahead of d/1, even
// though d/1 sorts lower.
TEST_F(VaultCommandsLog, LogAllInLogOrder) {
  EXPECT_EQ(vault_log_all(*manager_, "c1"), "[]");
  append("c1", {entry("d/2"), entry("d/1", {"d/2"})});
  EXPECT_EQ(vault_log_all(*manager_, "c1"),
            R"([{"id":"d/2","key":"event/e1/result","value":1,"replaces":[],"at":"2026-03-14T09:26:53Z"},)"
            R"({"id":"d/1","key":"event/e1/result","value":1,"replaces":["d/2"],"at":"2026-03-14T09:26:53Z"}])");
  EXPECT_EQ(vault_log_all(*manager_, "c/1"), std::unexpected(std::string("Invalid competition ID")));
}

TEST_F(VaultCommandsLog, AppendAddsNewIdsOnly) {
  EXPECT_EQ(append_cmd("c1", {}), "0");
  EXPECT_FALSE(fs::exists(vault() / "c1" / "log.ndjson")) << "nothing to write";
  // Three entries but a reply of 2: the second d/1 repeats an id from the same batch and is
  // dropped. The check on entries() below shows that the first d/1 won, since the one with value 9
  // is absent.
  EXPECT_EQ(append_cmd("c1", {entry("d/1"), entry("d/2"), valued("d/1", 9)}), "2");
  EXPECT_EQ(append_cmd("c1", {entry("d/2")}), "0");
  EXPECT_EQ(entries("c1"), (std::vector<Entry>{entry("d/1"), entry("d/2")}));
  EXPECT_TRUE(open("c1")->lock()->dirty);
  // Dropping the old manager discards what it held in memory, so the next look at c1 has to load
  // the log file.
  manager_ = make_manager();
  EXPECT_EQ(entries("c1").size(), 2u) << "on disk before the reply";
  EXPECT_EQ(append_cmd("c 1", {entry("d/3")}), std::unexpected(std::string("Invalid competition ID")));
}

// The number in "log 3" is the size of the log after the append, one entry from before plus two
// new ones, whereas the reply counts just the two added. The append to c2 succeeds but leaves no
// event, because c1 is the hosted one.
TEST_F(VaultCommandsLog, AppendToAHostedCompetitionIsAnnounced) {
  append("c1", {entry("d/1")});
  host("c1");
  EXPECT_EQ(append_cmd("c1", {entry("d/1")}), "0");
  EXPECT_TRUE(lan_events().empty()) << "nothing added, nobody told";
  EXPECT_EQ(append_cmd("c1", {entry("d/2"), entry("d/3")}), "2");
  EXPECT_EQ(append_cmd("c2", {entry("d/1")}), "1");
  EXPECT_EQ(lan_events(), (std::vector<std::string>{"log 3", "notify log"}));
}

TEST_F(VaultCommandsLog, AppendFailureLeavesTheLog) {
  // The competition is opened before the directory takes the log's name, so loading is already
  // done and it is the write that fails.
  open("c1");
  fs::create_directories(vault() / "c1" / "log.ndjson");
  auto failed = append_cmd("c1", {entry("d/1")});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not persist entries to disk: ")) << failed.error();
  EXPECT_TRUE(entries("c1").empty());
}

// The reply counts changed references, not entries: ids and replaced ids that start with the old
// prefix each add one. In the first case two ids and one replaced id give 3. In the second the
// reply is also 3, although local.d1/000001 becomes a duplicate of the older acct.d1/000001 and is
// dropped, leaving two entries. Replaced ids are not merged when they become equal, as the last
// case shows with c/1 twice.
TEST_F(VaultCommandsLog, RenameMovesIdsToTheNewPrefix) {
  struct Case {
    const char* name;
    std::vector<Entry> log;
    const char* from;
    const char* to;
    const char* reply;
    std::vector<Entry> after;
  };
  const Case cases[] = {
      {"ids and replaced ids",
       {entry("local.d1/000001"), entry("local.d1/000002", {"local.d1/000001"})},
       "local.",
       "acct.",
       "3",
       {entry("acct.d1/000001"), entry("acct.d1/000002", {"acct.d1/000001"})}},
      {"the older of two equal ids stays",
       {valued("acct.d1/000001", 0), entry("local.d1/000001"), entry("local.d1/000002", {"local.d1/000001"})},
       "local.",
       "acct.",
       "3",
       {valued("acct.d1/000001", 0), entry("acct.d1/000002", {"acct.d1/000001"})}},
      {"no match", {entry("d/1")}, "local.", "acct.", "0", {entry("d/1")}},
      {"same prefix", {entry("a1"), entry("a2"), entry("b1")}, "a", "a", "2", {entry("a1"), entry("a2"), entry("b1")}},
      {"empty prefix matches every id",
       {entry("d/1"), entry("d/2", {"d/1"})},
       "",
       "x.",
       "3",
       {entry("x.d/1"), entry("x.d/2", {"x.d/1"})}},
      {"replaced ids alone", {entry("b/1", {"a/1", "c/1"})}, "a", "c", "1", {entry("b/1", {"c/1", "c/1"})}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "r" + std::to_string(n++);
    append(id, c.log);
    // The setup append may have marked the competition dirty, so the flag is cleared to make the
    // later check speak for the rename alone.
    open(id)->lock()->dirty = false;
    const fs::path log = vault() / id / "log.ndjson";
    const ino_t before = inode_of(log);

    EXPECT_EQ(rename(id, c.from, c.to), c.reply);
    EXPECT_EQ(entries(id), c.after);
    const bool changed = std::string_view(c.reply) != "0";
    // With the same prefix "a" on both sides the ids read the same afterwards, yet the two matches
    // count as changes: the reply is 2, the file is new and the competition is dirty.
    EXPECT_EQ(inode_of(log) != before, changed) << "the file is rewritten exactly when an id changed";
    EXPECT_EQ(open(id)->lock()->dirty, changed);
    // A fresh manager reads the log from disk, so this compares the file with the expected entries
    // and not the state the command left in memory.
    auto reopened = open_competition_vault(*make_manager(), id);
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->lock()->log.entries().to_vector(), c.after);
    // The lookup by id has to follow the rename as well as the list of entries, or a later append
    // of a renamed id would not be recognised as a duplicate.
    for (const Entry& e : c.after) EXPECT_TRUE(open(id)->lock()->log.contains(e.id)) << e.id;
  }
  EXPECT_TRUE(lan_events().empty());
}

// The account is the new prefix without its trailing dots, so "acct.." gives "acct". It is set
// only when the old prefix is "local." and something is left after trimming: "..." trims to
// nothing and "dev." is another prefix, so both keep "orig".
TEST_F(VaultCommandsLog, RenameOfAHostedCompetitionSetsTheHostAccount) {
  struct Case {
    const char* from;
    const char* to;
    const char* account;
  };
  const Case cases[] = {
      {"local.", "acct..", "acct"},
      {"local.", "acct", "acct"},
      {"local.", "...", "orig"},
      {"dev.", "acct.", "orig"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string id = "h" + std::to_string(n++);
    append(id, {entry(std::string(c.from) + "d1/1"), entry(std::string(c.from) + "d1/2")});
    open(id)->lock()->meta.hostAccount = "orig";
    host(id);
    // Events pile up over the loop, so the ones from earlier cases are counted here and cut off
    // before comparing.
    const auto events_before = lan_events().size();
    EXPECT_EQ(rename(id, c.from, c.to), "2");
    EXPECT_EQ(open(id)->lock()->meta.hostAccount, c.account);
    auto events = lan_events();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events_before));
    EXPECT_EQ(events, (std::vector<std::string>{"log 2", "notify renamed"}));
    if (std::string_view(c.account) != "orig") {
      EXPECT_NE(read_all(vault() / id / "meta.json").find(std::string("\"hostAccount\": \"") + c.account + "\""),
                std::string::npos);
    }
  }

  // Not hosted: the account stays whatever the prefixes.
  append("plain", {entry("local.d1/1")});
  open("plain")->lock()->meta.hostAccount = "orig";
  EXPECT_EQ(rename("plain", "local.", "acct."), "1");
  EXPECT_EQ(open("plain")->lock()->meta.hostAccount, "orig");
  EXPECT_FALSE(fs::exists(vault() / "plain" / "meta.json"));
}

// The LAN sessions' prefixes follow the ids, hosted or not, so that the
// devices' later entries carry the new prefix; the rename is kept for them.
TEST_F(VaultCommandsLog, RenameMovesTheSessionsPrefixesAndKeepsTheRename) {
  // The token and the peer id are built before the prefix is moved away. The peer id is the last
  // three characters, "abc" for "local.d-abc", so a prefix needs at least three or substr throws.
  auto session = [](std::string prefix, bool revoked = false) {
    Session s;
    s.token = "t-" + prefix;
    s.peerId = prefix.substr(prefix.size() - 3);
    s.devicePrefix = std::move(prefix);
    s.revoked = revoked;
    return s;
  };
  auto prefixes = [&](std::string_view id) {
    std::vector<std::string> out;
    for (const Session& s : open(id)->lock()->sessions.sessions) out.push_back(s.devicePrefix);
    return out;
  };
  append("s1", {entry("local.h-host-1/1")});
  // Three sessions start with "local." and one of them is revoked; it moves like the others.
  // "acct.d-zzz" does not match and must come out untouched.
  open("s1")->lock()->sessions.sessions = {session("local.h-host"), session("local.d-abc"),
                                           session("local.c-xyz", true), session("acct.d-zzz")};
  // The reply is 1 for the single log id; the three sessions moved along with it are not counted.
  EXPECT_EQ(rename("s1", "local.", "acc."), "1");
  EXPECT_EQ(prefixes("s1"), (std::vector<std::string>{"acc.h-host", "acc.d-abc", "acc.c-xyz", "acct.d-zzz"}));
  EXPECT_EQ(open("s1")->lock()->sessions.prefixRenames, (std::vector<PrefixRename>{{"local.", "acc."}}));

  // No id to move but a session: the session moves, the log is not rewritten.
  const fs::path log = vault() / "s1" / "log.ndjson";
  const ino_t before = inode_of(log);
  EXPECT_EQ(rename("s1", "acct.", "b."), "0");
  EXPECT_EQ(inode_of(log), before);
  EXPECT_EQ(prefixes("s1").back(), "b.d-zzz");
  // Nothing at all to move: nothing kept.
  EXPECT_EQ(rename("s1", "none.", "x."), "0");
  // Renames are kept in the order they were made, and the one that moved nothing left no trace.
  // The second is kept although its reply was 0, because a session moved.
  const std::vector<PrefixRename> kept{{"local.", "acc."}, {"acct.", "b."}};
  EXPECT_EQ(open("s1")->lock()->sessions.prefixRenames, kept);
  auto reopened = open_competition_vault(*make_manager(), "s1");
  ASSERT_TRUE(reopened);
  {
    auto c = (*reopened)->lock();
    EXPECT_EQ(c->sessions.prefixRenames, kept) << "sessions.json holds it";
    EXPECT_EQ(c->sessions.sessions.back().devicePrefix, "b.d-zzz");
  }

  // sessions.json that cannot be written: the warn record, and memory keeps the move.
  append("s2", {entry("local.d-abc-1/1")});
  open("s2")->lock()->sessions.sessions = {session("local.d-abc")};
  // A directory with something in it cannot be replaced by a file, so saving the sessions fails
  // while the log is still written normally.
  fs::create_directories(vault() / "s2" / "sessions.json" / "in-the-way");
  EXPECT_EQ(rename("s2", "local.", "acc."), "1");
  EXPECT_EQ(prefixes("s2"), std::vector<std::string>{"acc.d-abc"});
  EXPECT_EQ(diag_records("local_server_save_sessions_failed").size(), 1u);

  // A log that cannot be rewritten moves no session either.
  append("s3", {entry("local.d-abc-1/1")});
  open("s3")->lock()->sessions.sessions = {session("local.d-abc")};
  fs::remove(vault() / "s3" / "log.ndjson");
  fs::create_directories(vault() / "s3" / "log.ndjson" / "x");
  EXPECT_FALSE(rename("s3", "local.", "acc."));
  EXPECT_EQ(prefixes("s3"), std::vector<std::string>{"local.d-abc"});
  EXPECT_TRUE(open("s3")->lock()->sessions.prefixRenames.empty());
}

// The log is written before anything else changes, so when that fails the entries, the id lookup
// and the host account stay as they were and no event goes out. The prefixes are ones that would
// otherwise have set the account to "acct".
TEST_F(VaultCommandsLog, RenameFailureChangesNothing) {
  append("c1", {entry("local.d1/1")});
  host("c1");
  const fs::path log = vault() / "c1" / "log.ndjson";
  fs::remove(log);
  fs::create_directories(log / "x");
  auto failed = rename("c1", "local.", "acct.");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not rename entry prefix on disk: ")) << failed.error();
  EXPECT_EQ(entries("c1"), std::vector<Entry>{entry("local.d1/1")});
  EXPECT_TRUE(open("c1")->lock()->log.contains("local.d1/1"));
  EXPECT_EQ(open("c1")->lock()->meta.hostAccount, "");
  EXPECT_TRUE(lan_events().empty());
  EXPECT_EQ(rename("../c1", "a", "b"), std::unexpected(std::string("Invalid competition ID")));
}

// Accepted neighbours of the id are the ends of the key, ':', '/', '?' and '#'. A digit, '-' or
// '_' after it, or a '.' before it, means the text belongs to something else, so deleting c1 must
// not drop entries for c10 or c1-old.
TEST(VaultCommandsCacheKey, TheIdMustStandAsAWholeSegment) {
  struct Case {
    const char* key;
    bool belongs;
  };
  const Case cases[] = {
      {"lan:c1:/x", true},
      {"c1", true},
      {"vanto-api:lan:c1:/competitions", true},
      {"vanto-api:acct-9:/competitions/c1/events/e1", true},
      {"vanto-api:acct-9:/competitions/c1", true},
      {"vanto-api:acct-9:/competitions/c1?fields=all", true},
      {"vanto-api:acct-9:/competitions/c1#top", true},
      {"xc1:/c1", true},  // a later occurrence counts
      {"xc12", false},
      {"c2", false},
      {"c12", false},
      {"c1-old", false},  // another id: '-' belongs to ids
      {"c1_b", false},
      {"vanto-api:acct-9:/competitions/c10/events", false},
      {"vanto-api:acct-9:/competitions.c1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cache_key_names_competition(c.key, "c1"), c.belongs) << c.key;
}

// The competition is spread over several places: the open vault, two folders, the unsynced counts,
// the active server setting and the cache. Beside each shared store lies something of another
// competition that must survive, such as c2's count of 2, which is the total left once c1's 5 are
// gone.
TEST_F(VaultCommandsLog, DeleteRemovesEverythingOfTheCompetition) {
  append("c1", {entry("d/1")});
  fs::create_directories(data() / "local-server" / "c1");
  manager_->set_unsynced_count("c1", 5);
  manager_->set_unsynced_count("c2", 2);
  manager_->save_vault_config(ActiveLocalServerConfig{"c1", "acct", 50180});
  for (const char* k : {"lan:c1:/x", "vanto-api:acct:/competitions/c1/events/e1", "xc12", "c2", "lan:c10:/x"}) {
    ASSERT_TRUE(manager_->cache_write(k, "v"));
  }
  // Held across the deletion to show that removing the competition from the manager does not
  // destroy a vault someone still uses.
  auto kept = open("c1");

  EXPECT_EQ(vault_delete_competition(*manager_, lan_, "c1"), "null");
  EXPECT_FALSE(fs::exists(vault() / "c1"));
  EXPECT_FALSE(fs::exists(data() / "local-server" / "c1"));
  EXPECT_EQ(manager_->find_open("c1"), nullptr);
  EXPECT_EQ(kept->lock()->log.size(), 1u) << "holders keep their reference";
  EXPECT_EQ(manager_->unsynced_total(), 2u);
  EXPECT_FALSE(manager_->settings().activeLocalServer);
  EXPECT_NE(read_all(data() / "config.json").find("\"activeLocalServer\": null"), std::string::npos);
  EXPECT_FALSE(manager_->cache_read("lan:c1:/x"));
  EXPECT_FALSE(manager_->cache_read("vanto-api:acct:/competitions/c1/events/e1"));
  // A new manager loads the cache from disk, so these checks cover the rewritten file as well as
  // the keys that merely resemble c1.
  for (const char* k : {"xc12", "c2", "lan:c10:/x"}) EXPECT_TRUE(make_manager()->cache_read(k)) << k;
  EXPECT_EQ(make_manager()->cache_read("lan:c1:/x"), std::nullopt) << "cache.json rewritten";
  ASSERT_EQ(diag_records("vault_competition_deleted").size(), 1u);
  EXPECT_NE(diag_records("vault_competition_deleted")[0].find(R"("fields":{"competitionId":"c1"})"), std::string::npos);

  // A later command opens it anew, empty.
  EXPECT_EQ(vault_log_all(*manager_, "c1"), "[]");
}

// The refusal comes before any step is taken: the folder and the open vault are still there, and
// the single deletion record found later belongs to never-opened.
TEST_F(VaultCommandsLog, DeleteRefusalsAndMissingFolders) {
  open("c1");
  host("c1");
  EXPECT_EQ(vault_delete_competition(*manager_, lan_, "c1"),
            std::unexpected(std::string("Stop the local server before deleting this competition")));
  EXPECT_TRUE(fs::exists(vault() / "c1"));
  EXPECT_NE(manager_->find_open("c1"), nullptr);

  // Another competition hosted: it proceeds, even without a folder.
  EXPECT_EQ(vault_delete_competition(*manager_, lan_, "never-opened"), "null");
  EXPECT_EQ(diag_records("vault_competition_deleted").size(), 1u);
  EXPECT_FALSE(fs::exists(data() / "config.json")) << "an active server of another competition is left alone";
  EXPECT_EQ(vault_delete_competition(*manager_, lan_, "c.1"), std::unexpected(std::string("Invalid competition ID")));
}

// Makes a file impossible to delete: immutable when the user may set that
// flag (root), else its folder read-only. False when neither works here.
bool pin(const fs::path& file, bool on) {
  // Removing a file needs write permission on its folder, so taking that away is enough for an
  // ordinary user; execute permission stays so that paths inside still resolve. Root is not bound
  // by these bits and needs the immutable flag instead.
  if (::geteuid() != 0) {
    fs::permissions(file.parent_path(), on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
    return true;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes and the others are
  // written back as they were. File systems without these flags make the call fail, and the result
  // is false.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(VaultCommandsLog, DeleteReportsAFolderThatCannotBeRemoved) {
  append("c1", {entry("d/1")});
  ASSERT_TRUE(manager_->cache_write("lan:c1:/x", "v"));
  const fs::path file = vault() / "c1" / "log.ndjson";
  // Skipped rather than failed where the file cannot be pinned, since the deletion would then
  // succeed and there would be nothing to test.
  if (!pin(file, true)) GTEST_SKIP() << "cannot make a file undeletable here";
  auto failed = vault_delete_competition(*manager_, lan_, "c1");
  // The folder was set aside before its removal failed: the pinned file now
  // lies in the set-aside folder, and must be freed there or the test's own
  // folder stays behind.
  for (const auto& e : fs::directory_iterator(vault())) {
    if (e.path().filename().native().starts_with(".c1.deleted.")) pin(e.path() / "log.ndjson", false);
  }
  if (fs::exists(file)) pin(file, false);
  // Checked after the unpinning because a failed ASSERT_FALSE leaves the test at once, and the
  // pinned file would then outlive it.
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not remove competition vault: ")) << failed.error();
  EXPECT_EQ(manager_->find_open("c1"), nullptr) << "the earlier steps stay done";
  EXPECT_FALSE(manager_->cache_read("lan:c1:/x"));
  // The record is written for completed deletions, so a failure at the folder leaves none, even
  // though the vault is closed and the cache entry gone by then.
  EXPECT_TRUE(diag_records("vault_competition_deleted").empty());
}

}  // namespace
}  // namespace vanto
