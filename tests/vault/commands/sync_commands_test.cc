/*
 * Drives the commands that keep the sync cursor, count unsynced entries and move metadata
 * operations between the pending queue and the dead-letter list. The queue belongs to the meta
 * part of the competition state, saved in meta.json; the cursor and the dead letters belong to the
 * sync part, saved in sync.json. Tests therefore look at the reply, the state in memory and the
 * files. Where a save is made to fail, the command returns an error but memory keeps the change.
 */
#include "vault/commands/sync_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "vault/commands/command_test.h"
#include "vault/sync_state.h"

namespace vanto {
namespace {

using testing::read_all;
namespace fs = std::filesystem;

PendingMetaOp op(const char* id) { return PendingMetaOp{id, "add_event", json::Object{{"id", id}}}; }

class VaultCommandsSync : public testing::CommandTest {
 protected:
  // Puts a directory with something in it where the file belongs. It can neither be opened for
  // writing nor replaced by renaming a file over it, so the next save to this path fails.
  void block(const fs::path& p) {
    fs::remove(p);
    fs::create_directories(p / "x");
  }
  // Returns a copy, so callers can inspect it after the lock has been released.
  SyncCursorState sync_state(std::string_view id) { return open(id)->lock()->sync; }
  std::vector<std::string> pending_ids(std::string_view id) {
    std::vector<std::string> out;
    for (const PendingMetaOp& p : open(id)->lock()->meta.pendingMetaOps) out.push_back(p.id);
    return out;
  }
};

TEST_F(VaultCommandsSync, CursorGetAndSet) {
  EXPECT_EQ(vault_sync_cursor_get(*manager_, "c1"), R"({"cloudRead":0,"uploadedIds":[],"deadLetterMetaOps":[]})");
  EXPECT_EQ(vault_sync_cursor_set(*manager_, "c1", 42, {"d/1", "d/2"}), "null");
  EXPECT_EQ(vault_sync_cursor_get(*manager_, "c1"),
            R"({"cloudRead":42,"uploadedIds":["d/1","d/2"],"deadLetterMetaOps":[]})");
  EXPECT_EQ(read_all(vault() / "c1" / "sync.json"), sync_json_text(sync_state("c1")));
  EXPECT_EQ(vault_sync_cursor_set(*manager_, "c1", 43, {}), "null");
  EXPECT_TRUE(sync_state("c1").uploadedIds.empty()) << "replaced whole, not merged";

  block(vault() / "c1" / "sync.json");
  auto failed = vault_sync_cursor_set(*manager_, "c1", 44, {"d/3"});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not persist sync cursor: ")) << failed.error();
  // The new position is already in memory although saving it failed.
  EXPECT_EQ(sync_state("c1").cloudRead, 44u);
  EXPECT_EQ(vault_sync_cursor_get(*manager_, "c.1"), std::unexpected(std::string("Invalid competition ID")));
}

TEST_F(VaultCommandsSync, UnsyncedCountsIgnoreMalformedIds) {
  // Unlike the other commands here, this one answers a malformed ID with a plain "null" instead of
  // an error. The total of 0 afterwards shows that none of the nines was counted.
  for (const char* id : {"c 1", "c!", "", "../c1"}) EXPECT_EQ(vault_set_unsynced_count(*manager_, id, 9), "null") << id;
  EXPECT_EQ(manager_->unsynced_total(), 0u);
  EXPECT_EQ(vault_set_unsynced_count(*manager_, "c1", 3), "null");
  EXPECT_EQ(vault_set_unsynced_count(*manager_, "c2", 4), "null");
  EXPECT_EQ(manager_->unsynced_total(), 7u);
  // A count replaces the earlier one for that ID and is not added to it: 3 + 4 gives 7, and
  // setting c1 to 0 leaves 4.
  EXPECT_EQ(vault_set_unsynced_count(*manager_, "c1", 0), "null");
  EXPECT_EQ(manager_->unsynced_total(), 4u);
  EXPECT_FALSE(fs::exists(vault() / "c1")) << "nothing opened";
}

TEST_F(VaultCommandsSync, DeadLettersAreRecordedOncePerOperation) {
  EXPECT_EQ(vault_dead_letter_meta_op(*manager_, "c1", op("p1"), "rejected"), "null");
  const std::string written = read_all(vault() / "c1" / "sync.json");
  // Moving the clock makes a rewrite visible: if the repeat replaced the reason or the failure
  // time of p1, the file would differ. The new time appears only on p2, 586 seconds later at
  // 09:36:39.
  set_clock(1773480999);
  EXPECT_EQ(vault_dead_letter_meta_op(*manager_, "c1", op("p1"), "again"), "null");
  EXPECT_EQ(read_all(vault() / "c1" / "sync.json"), written);
  EXPECT_EQ(vault_dead_letter_meta_op(*manager_, "c1", op("p2"), "later"), "null");
  EXPECT_EQ(vault_list_dead_letter_meta_ops(*manager_, "c1"),
            R"([{"op":{"id":"p1","kind":"add_event","payload":{"id":"p1"}},"reason":"rejected",)"
            R"("failedAt":"2026-03-14T09:26:53Z"},{"op":{"id":"p2","kind":"add_event","payload":{"id":"p2"}},)"
            R"("reason":"later","failedAt":"2026-03-14T09:36:39Z"}])");
  EXPECT_EQ(vault_list_dead_letter_meta_ops(*manager_, "c 1"), std::unexpected(std::string("Invalid competition ID")));

  block(vault() / "c1" / "sync.json");
  auto failed = vault_dead_letter_meta_op(*manager_, "c1", op("p3"), "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not record dead-letter op: ")) << failed.error();
  // The failed p3 is in memory next to p1 and p2.
  EXPECT_EQ(sync_state("c1").deadLetterMetaOps.size(), 3u);
}

TEST_F(VaultCommandsSync, ClearCountsTheDeadLettersRemoved) {
  EXPECT_EQ(vault_clear_dead_letter_meta_ops(*manager_, "c1"), "0");
  // Clearing an empty list writes nothing, so the file is not even created.
  EXPECT_FALSE(fs::exists(vault() / "c1" / "sync.json"));
  for (const char* id : {"p1", "p2", "p3"}) ASSERT_TRUE(vault_dead_letter_meta_op(*manager_, "c1", op(id), "x"));
  EXPECT_EQ(vault_clear_dead_letter_meta_ops(*manager_, "c1"), "3");
  // The file form has a space after the colon, unlike the compact replies.
  EXPECT_NE(read_all(vault() / "c1" / "sync.json").find("\"deadLetterMetaOps\": []"), std::string::npos);

  ASSERT_TRUE(vault_dead_letter_meta_op(*manager_, "c1", op("p4"), "x"));
  block(vault() / "c1" / "sync.json");
  auto failed = vault_clear_dead_letter_meta_ops(*manager_, "c1");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not dismiss dead-letter ops: ")) << failed.error();
  EXPECT_TRUE(sync_state("c1").deadLetterMetaOps.empty());
}

TEST_F(VaultCommandsSync, RetryPutsOperationsBackInFrontOfTheQueue) {
  struct Case {
    const char* name;
    std::vector<const char*> dead;
    std::vector<const char*> pending;
    // The number of operations put back in the queue, not of dead letters dropped. It can be "0"
    // although the list was emptied.
    const char* reply;
    std::vector<std::string> after;
  };
  // In the first case d1 is dead twice but returns once, so two operations go in front of p1. In
  // the second d2 is already pending and only d1 is added, giving the reply 1.
  const Case cases[] = {
      {"a repeated operation goes back once", {"d1", "d2", "d1"}, {"p1"}, "2", {"d1", "d2", "p1"}},
      {"one still pending stays where it is", {"d1", "d2"}, {"d2"}, "1", {"d1", "d2"}},
      {"all still pending", {"p1"}, {"p1"}, "0", {"p1"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one vault, so each takes its own ID (r0, r1, r2) and starts from an
    // untouched competition.
    const std::string id = "r" + std::to_string(n++);
    host(id);
    // The event record grows from case to case. Counting after host() leaves out whatever earlier
    // cases and the hosting itself added.
    const auto events_before = lan_events().size();
    {
      // The block ends the hold on the state before the command below asks for the same
      // competition.
      auto state = open(id)->lock();
      for (const char* p : c.pending) state->meta.pendingMetaOps.push_back(op(p));
      // Written straight into the state, because the dead-letter command records an operation only
      // once and the first case needs d1 twice.
      for (const char* d : c.dead) state->sync.deadLetterMetaOps.push_back(DeadLetterMetaOp{op(d), "x", "t"});
      state->meta.metaVersion = 5;
    }
    EXPECT_EQ(vault_retry_dead_letter_meta_ops(*manager_, lan_, id), c.reply);
    EXPECT_EQ(pending_ids(id), c.after);
    EXPECT_TRUE(sync_state(id).deadLetterMetaOps.empty());
    // Both files are parsed back to show that the move was saved and not just made in memory.
    EXPECT_EQ(json::read_text<SyncCursorState>(read_all(vault() / id / "sync.json"))->deadLetterMetaOps.size(), 0u);
    EXPECT_EQ(json::read_text<LocalServerMeta>(read_all(vault() / id / "meta.json"))->pendingMetaOps,
              open(id)->lock()->meta.pendingMetaOps);
    // Retrying does not raise the version; the event below carries the same 5.
    EXPECT_EQ(open(id)->lock()->meta.metaVersion, 5u);
    auto events = lan_events();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events_before));
    // Listeners are told only when the queue changed, first with the metadata and then with the
    // notification.
    if (std::string_view(c.reply) == "0") {
      EXPECT_TRUE(events.empty());
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"meta 5", "notify meta"}));
    }
  }
}

TEST_F(VaultCommandsSync, RetryWithNothingToDoAndFailures) {
  EXPECT_EQ(vault_retry_dead_letter_meta_ops(*manager_, lan_, "c1"), "0");
  EXPECT_FALSE(fs::exists(vault() / "c1" / "meta.json"));
  EXPECT_FALSE(fs::exists(vault() / "c1" / "sync.json"));

  // Not hosted: put back without telling anyone.
  ASSERT_TRUE(vault_dead_letter_meta_op(*manager_, "c1", op("d1"), "x"));
  // This leaves d1 in the pending queue, which is why it follows d2 further down.
  EXPECT_EQ(vault_retry_dead_letter_meta_ops(*manager_, lan_, "c1"), "1");

  host("c1");
  ASSERT_TRUE(vault_dead_letter_meta_op(*manager_, "c1", op("d2"), "x"));
  block(vault() / "c1" / "meta.json");
  auto failed = vault_retry_dead_letter_meta_ops(*manager_, lan_, "c1");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not retry dead-letter ops: ")) << failed.error();
  EXPECT_EQ(pending_ids("c1"), (std::vector<std::string>{"d2", "d1"})) << "memory keeps the change";
  EXPECT_TRUE(sync_state("c1").deadLetterMetaOps.empty());
  // Covers both retries: the first was not hosted, and the second was hosted but sent nothing
  // because its save failed.
  EXPECT_TRUE(lan_events().empty());
  EXPECT_EQ(vault_retry_dead_letter_meta_ops(*manager_, lan_, "a/b"),
            std::unexpected(std::string("Invalid competition ID")));
}

}  // namespace
}  // namespace vanto
