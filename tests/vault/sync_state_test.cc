/*
 * Checks the sync state of a competition: its cloudRead number, the uploaded ids and the
 * operations that were refused. One sample state serves both directions, being compared with
 * parsed text and with the pretty and compact forms that are written. The last test puts the state
 * on disk and damages the main file and then its backup, to follow the reader through its
 * fallbacks.
 */
#include "vault/sync_state.h"

#include <gtest/gtest.h>

#include "common/state_file.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::mode_of;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

// The payload is given with id before category, while the expected texts have category first, so
// the written payload is sorted by key.
DeadLetterMetaOp dead_letter() {
  return DeadLetterMetaOp{PendingMetaOp{"op1", "add_event", json::Object{{"id", "e1"}, {"category", "U17"}}}, "refused",
                          "2026-03-14T09:26:53Z"};
}

SyncCursorState sample() { return SyncCursorState{42, {"d/1", "d/2"}, {dead_letter()}}; }

// Absent keys take their defaults, unknown keys are skipped and the order of keys doesn't matter.
// The largest cloudRead accepted here is 2^64 - 1, so the number must not pass through a signed or
// floating type.
TEST(SyncState, ReadingDefaultsAndRefusals) {
  struct Case {
    const char* text;
    SyncCursorState expected;
  };
  const Case accepted[] = {
      {"{}", {}},
      {R"( {"cloudRead":7,"other":{"x":1}} )", {7, {}, {}}},
      {R"({"uploadedIds":["a"],"cloudRead":18446744073709551615})", {18446744073709551615u, {"a"}, {}}},
      {R"({"deadLetterMetaOps":[{"failedAt":"2026-03-14T09:26:53Z","reason":"refused",)"
       R"("op":{"payload":{"category":"U17","id":"e1"},"kind":"add_event","id":"op1"}}],)"
       R"("uploadedIds":["d/1","d/2"],"cloudRead":42})",
       sample()},
  };
  for (const Case& c : accepted) {
    auto s = json::read_text<SyncCursorState>(c.text);
    ASSERT_TRUE(s) << c.text << ": " << s.error();
    EXPECT_EQ(*s, c.expected) << c.text;
  }
  // A number written as 1.0 is refused even though its value is whole, and null doesn't stand for
  // an absent number. The two dead letters lack failedAt and payload, which have no default.
  const char* refused[] = {
      R"({"cloudRead":-1})",
      R"({"cloudRead":1.0})",
      R"({"cloudRead":null})",
      R"({"cloudRead":1,"cloudRead":2})",
      R"({"uploadedIds":[1]})",
      R"({"deadLetterMetaOps":[{"op":{"id":"o","kind":"k","payload":1},"reason":"r"}]})",
      R"({"deadLetterMetaOps":[{"op":{"id":"o","kind":"k"},"reason":"r","failedAt":"t"}]})",
      R"({} {})",
  };
  for (const char* text : refused) EXPECT_FALSE(json::read_text<SyncCursorState>(text)) << text;
}

// The file uses the indented form, and the serialize functions give the same members and order on
// one line. Empty lists are written as [] and not left out.
TEST(SyncState, WrittenForms) {
  const char* pretty = R"({
  "cloudRead": 42,
  "uploadedIds": [
    "d/1",
    "d/2"
  ],
  "deadLetterMetaOps": [
    {
      "op": {
        "id": "op1",
        "kind": "add_event",
        "payload": {
          "category": "U17",
          "id": "e1"
        }
      },
      "reason": "refused",
      "failedAt": "2026-03-14T09:26:53Z"
    }
  ]
})";
  EXPECT_EQ(sync_json_text(sample()), pretty);
  auto back = json::read_text<SyncCursorState>(pretty);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, sample());
  EXPECT_EQ(sync_json_text({}), "{\n  \"cloudRead\": 0,\n  \"uploadedIds\": [],\n  \"deadLetterMetaOps\": []\n}");

  const std::string compact_letter = R"({"op":{"id":"op1","kind":"add_event","payload":{"category":"U17","id":"e1"}},)"
                                     R"("reason":"refused","failedAt":"2026-03-14T09:26:53Z"})";
  EXPECT_EQ(serialize_dead_letter_ops({dead_letter(), dead_letter()}),
            "[" + compact_letter + "," + compact_letter + "]");
  EXPECT_EQ(serialize_dead_letter_ops({}), "[]");
  EXPECT_EQ(serialize_sync_state(sample()),
            R"({"cloudRead":42,"uploadedIds":["d/1","d/2"],"deadLetterMetaOps":[)" + compact_letter + "]}");
}

TEST(SyncState, FileIsPrivateAndDamageFallsBackToTheBackupOrTheEmptyState) {
  TempDir dir;
  const auto folder = dir / "c1";
  // Two writes are needed: the first state, with cloudRead 1, becomes the backup when the second
  // replaces it.
  ASSERT_TRUE(write_sync_json(folder, SyncCursorState{1, {}, {}}));
  ASSERT_TRUE(write_sync_json(folder, sample()));
  EXPECT_EQ(read_all(folder / "sync.json"), sync_json_text(sample()));
  EXPECT_EQ(read_all(folder / "sync.json.bak"), sync_json_text(SyncCursorState{1, {}, {}}));
  EXPECT_EQ(mode_of(folder / "sync.json"), 0600u);

  // This is well-formed JSON, but -1 doesn't fit the unsigned field, so it counts as damage just
  // as broken syntax would. The value 1 then comes from the backup, and the bad file is put in
  // quarantine.
  write_all(folder / "sync.json", R"({"cloudRead": -1})");
  auto r = read_state_file<SyncCursorState>(folder / "sync.json", folder / "quarantine", {});
  EXPECT_TRUE(r.from_backup);
  EXPECT_EQ(r.value.cloudRead, 1u);
  const auto q = list_names(folder / "quarantine");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].starts_with("sync-corrupt-")) << q[0];

  // With the backup cut short as well, neither file can be read. The reader returns the fallback
  // passed as its last argument and reports that no backup was used.
  write_all(folder / "sync.json.bak", "{");
  r = read_state_file<SyncCursorState>(folder / "sync.json", folder / "quarantine", {});
  EXPECT_FALSE(r.from_backup);
  EXPECT_EQ(r.value, SyncCursorState{});
}

}  // namespace
}  // namespace vanto
