/*
 * Pins down how competition metadata is read from JSON, written back and recovered from disk.
 * Reading fills in absent members and skips unknown ones, but one malformed member refuses the
 * whole document; writing gives the same text for equal values, whatever order the input had. The
 * first tests use strings alone, and the last two add files in a temporary folder. There a damaged
 * meta.json goes to quarantine and the backup kept by an earlier write takes its place. The tests
 * share no state.
 */
#include "vault/competition_meta.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::mode_of;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

// Everything but the ID stays at the struct's own defaults. That differs from
// default_local_server_meta, which also puts the ID inside the competition object.
LocalServerMeta only_id(std::string id) {
  LocalServerMeta m;
  m.competitionId = std::move(id);
  return m;
}

TEST(CompetitionMeta, AbsentMembersTakeTheirDefaults) {
  LocalServerMeta with_permissions = only_id("c1");
  with_permissions.refereePermissions["r1"] = RefereeAllowlist{{"k"}, {}};
  with_permissions.metaVersion = 9;
  struct Case {
    const char* text;
    LocalServerMeta expected;
  };
  // Null is accepted for competition and payments because they hold free-form JSON. The array form
  // gives the members by position in declared order: [1,1,"c1"] is version, metaVersion and
  // competitionId, and the rest take their defaults.
  const Case cases[] = {
      {R"({"competitionId":"c1"})", only_id("c1")},
      {R"({"unknown":[1,{"x":2}],"competitionId":"c1","later":null})", only_id("c1")},
      {R"({"competitionId":"c1","competition":null,"payments":null})", only_id("c1")},
      {R"([1,1,"c1"])", only_id("c1")},
      {R"({"competitionId":"c1","metaVersion":9,"refereePermissions":{"r1":{"exact":["k"]}}})", with_permissions},
  };
  for (const Case& c : cases) {
    auto m = json::read_text<LocalServerMeta>(c.text);
    ASSERT_TRUE(m) << c.text << ": " << m.error();
    EXPECT_EQ(*m, c.expected) << c.text;
  }
  // The table compares the reader with the struct's defaults, so a changed default could pass
  // there unnoticed. These lines fix the values themselves.
  const LocalServerMeta d = only_id("c1");
  EXPECT_EQ(d.version, 1u);
  EXPECT_EQ(d.metaVersion, 1u);
  EXPECT_EQ(d.hostAccount, "");
  EXPECT_TRUE(d.competition.is_null());
  EXPECT_TRUE(d.payments.is_null());
}

TEST(CompetitionMeta, MalformedDocumentsAreRefusedWhole) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // Null is not the same as absent: screens may be left out but not be null. 4294967296 is one
  // more than a u32 can hold. [1,1] ends before the third position, competitionId, which has no
  // default.
  const Case cases[] = {
      {"{}", "missing field `competitionId`"},
      {R"({"competitionId":"c1","events":[],"events":[]})", "duplicate field `events`"},
      {R"({"competitionId":"c1","metaVersion":-1})", "expected u64"},
      {R"({"competitionId":"c1","metaVersion":1.5})", "expected u64"},
      {R"({"competitionId":"c1","version":4294967296})", "expected u32"},
      {R"({"competitionId":"c1","events":{}})", "expected a sequence"},
      {R"({"competitionId":"c1","screens":null})", "expected a sequence"},
      {R"({"competitionId":"c1","hostAccount":null})", "expected a string"},
      {R"({"competitionId":"c1","refereePermissions":null})", "expected a map"},
      {R"({"competitionId":"c1","pendingMetaOps":[{"id":"o","kind":"add_event"}]})", "missing field `payload`"},
      {R"({"competitionId":"c1","refereePermissions":{"r1":{"exact":"k"}}})", "expected a sequence"},
      {R"({"competitionId":"c1","refereePermissions":{"r1":{"exact":[],"exact":[]}}})", "duplicate field `exact`"},
      {R"({"competitionId":"c1","captainPermissions":{"e:t":{"exact":[7]}}})", "expected a string"},
      {R"({"competitionId":"c1"} x)", "trailing characters"},
      {R"([1,1])", "invalid length 2"},
  };
  for (const Case& c : cases) {
    auto m = json::read_text<LocalServerMeta>(c.text);
    ASSERT_FALSE(m) << c.text;
    // Only part of the message is compared, so the reader may add details such as a position.
    EXPECT_NE(m.error().find(c.error_part), std::string::npos) << c.text << ": " << m.error();
  }
}

TEST(CompetitionMeta, FileTextIsPrettyInDeclaredOrderWithSortedValues) {
  // The members stand in the reverse of the declared order, organisers is missing and r2 uses the
  // short array form, so an output that merely echoed the input would fail. The metaVersion is the
  // largest u64, which would lose digits if it passed through a double.
  const char* input = R"({
    "pendingMetaOps": [{"payload": {"id": "e2", "category": "U17"}, "kind": "add_event", "id": "op1"}],
    "captainPermissions": {"e1:t1": {}},
    "refereePermissions": {"r2": [["k2"]], "r1": {"prefixes": ["event/e1/"], "exact": ["k1"]}},
    "screens": [],
    "payments": {"paid": true},
    "referees": [{"name": "Ref One", "id": "r1"}],
    "events": [{"id": "e1", "category": "U20", "format": 2.5}],
    "competition": {"name": "Spring Open", "id": "c1"},
    "hostAccount": "acct",
    "competitionId": "c1",
    "metaVersion": 18446744073709551615,
    "version": 1
  })";
  // Two orders meet here. Struct members follow their declaration, while map keys and the keys
  // inside free-form values are sorted: r1 comes before r2, and category before format before id.
  const char* expected = R"({
  "version": 1,
  "metaVersion": 18446744073709551615,
  "competitionId": "c1",
  "hostAccount": "acct",
  "competition": {
    "id": "c1",
    "name": "Spring Open"
  },
  "events": [
    {
      "category": "U20",
      "format": 2.5,
      "id": "e1"
    }
  ],
  "organisers": [],
  "referees": [
    {
      "id": "r1",
      "name": "Ref One"
    }
  ],
  "payments": {
    "paid": true
  },
  "screens": [],
  "refereePermissions": {
    "r1": {
      "exact": [
        "k1"
      ],
      "prefixes": [
        "event/e1/"
      ]
    },
    "r2": {
      "exact": [
        "k2"
      ],
      "prefixes": []
    }
  },
  "captainPermissions": {
    "e1:t1": {
      "exact": []
    }
  },
  "pendingMetaOps": [
    {
      "id": "op1",
      "kind": "add_event",
      "payload": {
        "category": "U17",
        "id": "e2"
      }
    }
  ]
})";
  auto m = json::read_text<LocalServerMeta>(input);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(meta_json_text(*m), expected);
  // Reading the written text gives an equal value, so saving and loading loses nothing.
  auto back = json::read_text<LocalServerMeta>(expected);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *m);

  EXPECT_EQ(meta_json_text(default_local_server_meta("c9")), R"({
  "version": 1,
  "metaVersion": 1,
  "competitionId": "c9",
  "hostAccount": "",
  "competition": {
    "id": "c9"
  },
  "events": [],
  "organisers": [],
  "referees": [],
  "payments": null,
  "screens": [],
  "refereePermissions": {},
  "captainPermissions": {},
  "pendingMetaOps": []
})");
}

TEST(CompetitionMeta, PendingOperationForms) {
  // The payload is built with id first, yet both forms below write category first, because
  // free-form objects are written in key order.
  const PendingMetaOp op{"op1", "rename_event", json::Object{{"id", "e1"}, {"category", "U23"}}};
  EXPECT_EQ(serialize_pending_meta_op(op),
            R"({"id":"op1","kind":"rename_event","payload":{"category":"U23","id":"e1"}})");
  EXPECT_EQ(serialize_pending_meta_op_pretty(op), R"({
  "id": "op1",
  "kind": "rename_event",
  "payload": {
    "category": "U23",
    "id": "e1"
  }
})");
  // A payload left at its default is written as null and not omitted. This matters for reading
  // back, as an operation without a payload member is refused.
  EXPECT_EQ(serialize_pending_meta_op(PendingMetaOp{"o", "k", {}}), R"({"id":"o","kind":"k","payload":null})");
  auto null_payload = json::read_text<PendingMetaOp>(R"({"id":"o","kind":"k","payload":null})");
  ASSERT_TRUE(null_payload) << "a null payload is present, not missing";
  EXPECT_TRUE(null_payload->payload.is_null());
}

TEST(CompetitionMetaPermissions, AllowlistsReadAsObjectsOrShortArrays) {
  const RefereePermissions exact_k{{"r1", RefereeAllowlist{{"k"}, {}}}};
  struct Case {
    const char* text;
    RefereePermissions expected;
  };
  // In the array form the first position is exact and the second is prefixes. Whatever is left out
  // is empty, so {} and [] mean the same, and the unknown member "note" is skipped.
  const Case cases[] = {
      {R"({"r1":{"exact":["k"],"note":"x"}})", exact_k},
      {R"({"r1":[["k"]]})", exact_k},
      {R"({"r1":[["k"],["p/"]]})", {{"r1", RefereeAllowlist{{"k"}, {"p/"}}}}},
      {R"({"r1":{},"r2":[]})", {{"r1", {}}, {"r2", {}}}},
      {R"({})", {}},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto p = referee_permissions_from_value(*v);
    ASSERT_TRUE(p) << c.text << ": " << p.error();
    EXPECT_EQ(*p, c.expected) << c.text;
  }
  // A captain's allowlist has only the exact list, so its array form takes one element at most.
  auto captains = captain_permissions_from_value(*json::parse(R"({"e1:t1":[["event/e1/team/t1/lineup"]]})"));
  ASSERT_TRUE(captains) << captains.error();
  EXPECT_EQ(*captains, (CaptainPermissions{{"e1:t1", CaptainAllowlist{{"event/e1/team/t1/lineup"}}}}));

  // Three elements are one more than a referee's allowlist has. The outer value has to be an
  // object: the array form is accepted for an allowlist but not for the whole map.
  const char* refused[] = {
      R"([])", R"({"r1":null})", R"({"r1":[[],[],[]]})", R"({"r1":{"prefixes":[null]}})", R"({"r1":"k"})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(referee_permissions_from_value(*json::parse(text))) << text;
  }
  // Two elements are fine for a referee but one too many for a captain.
  EXPECT_FALSE(captain_permissions_from_value(*json::parse(R"({"e1:t1":[[],[]]})")));
}

TEST(CompetitionMeta, ReadingTheFileFallsBackToTheBackup) {
  const std::string good = meta_json_text(default_local_server_meta("c1"));
  struct Case {
    const char* name;
    std::string file;
    std::string backup;  // empty: none
    // Whether a value came back at all, from either file.
    bool found;
    bool from_backup;
    bool quarantined;
  };
  // In the first case the backup is broken too, but that has no effect because the main file is
  // good. "{}" is valid JSON and still counts as damaged, since competitionId is missing. With
  // both files damaged, quarantine holds just one file, named after the main one.
  const Case cases[] = {
      {"good file", good, "{", true, false, false},
      {"empty object", "{}", good, true, true, true},
      {"operation without payload", R"({"competitionId":"c1","pendingMetaOps":[{"id":"o","kind":"k"}]})", "", false,
       false, true},
      {"both damaged", "{", "[", false, false, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_all(dir / "meta.json", c.file);
    if (!c.backup.empty()) write_all(dir / "meta.json.bak", c.backup);
    auto r = read_meta_json(dir / "meta.json", dir / "quarantine");
    ASSERT_EQ(r.has_value(), c.found) << c.name;
    if (r) {
      EXPECT_EQ(r->value, default_local_server_meta("c1")) << c.name;
      EXPECT_EQ(r->from_backup, c.from_backup) << c.name;
    }
    const auto q = list_names(dir / "quarantine");
    // Has to be an ASSERT, because q[0] is read next.
    ASSERT_EQ(q.size(), c.quarantined ? 1u : 0u) << c.name;
    if (c.quarantined) {
      EXPECT_TRUE(q[0].starts_with("meta-corrupt-") && q[0].ends_with(".json")) << q[0];
    }
  }
}

TEST(CompetitionMeta, WritingKeepsThePreviousFileAsBackup) {
  TempDir dir;
  // The folder does not exist yet; the first write has to create it.
  const auto folder = dir / "c1";
  LocalServerMeta m = default_local_server_meta("c1");
  ASSERT_TRUE(write_meta_json(folder, m));
  EXPECT_EQ(read_all(folder / "meta.json"), meta_json_text(m));
  EXPECT_EQ(mode_of(folder / "meta.json"), 0600u);
  // There was no earlier file, so there is nothing to back up.
  EXPECT_FALSE(std::filesystem::exists(folder / "meta.json.bak"));

  // Taken before the second write, which must leave exactly these bytes in the backup.
  const std::string first = read_all(folder / "meta.json");
  m.metaVersion = 2;
  m.pendingMetaOps.push_back(PendingMetaOp{"op1", "add_event", json::Object{{"id", "e1"}}});
  ASSERT_TRUE(write_meta_json(folder, m));
  EXPECT_EQ(read_all(folder / "meta.json.bak"), first);
  auto r = read_meta_json(folder / "meta.json", folder / "quarantine");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, m);

  // A plain file where the folder should be makes the write fail, and the failure has to come with
  // a message.
  write_all(dir / "file", "x");
  auto failed = write_meta_json(dir / "file", m);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

}  // namespace
}  // namespace vanto
