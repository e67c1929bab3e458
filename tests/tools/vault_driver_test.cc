// The vault driven end to end through the driver, as the page drives it.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "common/json/decode.h"
#include "common/json/writer.h"
#include "support/driver_process.h"
#include "support/temp_dir.h"
#include "vault/backup_archive.h"
#include "vault/mirror.h"

namespace vanto {
namespace {

using testing::DriverProcess;
using testing::error_of;
using testing::ok_of;

// Builds a list of entries that differ only in their id: key, value and time are fixed. Naming an
// id twice therefore yields two identical entries, which is how the first test feeds the log a
// duplicate.
json::Value entries(std::initializer_list<const char*> ids) {
  json::Array list;
  for (const char* id : ids) {
    list.push_back(json::Object{{"id", id},
                                {"key", "event/e1/k"},
                                {"value", json::Object{{"n", 1}}},
                                {"replaces", json::Array{}},
                                {"at", "2026-03-14T09:26:53Z"}});
  }
  return list;
}

// One process serves several calls in turn. The unknown command comes first, so the answers after
// it also show that an error does not end the process. The files are looked for only once finish
// has returned the exit status.
TEST(VaultDriver, AnswersEachLineAndEndsWithItsInput) {
  // Declared before the driver here and in the other tests: locals are destroyed in reverse order,
  // so the process object goes before the folder it works in.
  testing::TempDir dir;
  DriverProcess d(dir.path());
  EXPECT_EQ(error_of(d.call("no_such_command")), "Command no_such_command not found");
  const json::Value config = ok_of(d.call("vault_config_get"));
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(*config.find("appVersion"), json::Value("0.1.321"));
  // The answer counts what was added, not what was sent: of the three entries d/1 appears twice,
  // so the result is 2, and the log read back below has the same size.
  EXPECT_EQ(ok_of(d.call("vault_log_append",
                         json::Object{{"competitionId", "c1"}, {"entries", entries({"d/1", "d/2", "d/1"})}})),
            json::Value(2));
  const json::Value log = ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}}));
  ASSERT_TRUE(log.is_array());
  EXPECT_EQ(log.as_array().size(), 2u);
  EXPECT_EQ(d.finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "vault/c1/log.ndjson"));
  EXPECT_TRUE(std::filesystem::exists(dir / "logs"));
}

// Follows one snapshot through its commands: taken, listed, read back by the filename its own row
// gave, then parsed into the archive type and validated just as a backup file would be.
TEST(VaultDriver, ASnapshotReadBackValidates) {
  testing::TempDir dir;
  DriverProcess d(dir.path());
  ok_of(d.call("vault_log_append", json::Object{{"competitionId", "c1"}, {"entries", entries({"d/1"})}}));
  const json::Value row =
      ok_of(d.call("vault_snapshot_now", json::Object{{"competitionId", "c1"}, {"reason", "Before draw"}}));
  ASSERT_TRUE(row.is_object());
  // The row carries the reason as a slug, not as typed: "Before draw" is lower-cased and its space
  // becomes a hyphen.
  EXPECT_EQ(*row.find("reason"), json::Value("before-draw"));
  const json::Value list = ok_of(d.call("vault_list_snapshots", json::Object{{"competitionId", "c1"}}));
  ASSERT_EQ(list.as_array().size(), 1u);
  const json::Value archive =
      ok_of(d.call("vault_read_snapshot", json::Object{{"competitionId", "c1"}, {"filename", *row.find("filename")}}));
  auto read = json::read_value<VantoBackupArchive>(archive);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(validate_backup_archive(*read));
  EXPECT_EQ(read->entries.size(), 1u);
  // A name that steps out of the snapshots folder is refused as a name. The message differs from
  // the "Could not read snapshot" one, which belongs to names that pass this check.
  EXPECT_EQ(error_of(d.call("vault_read_snapshot", json::Object{{"competitionId", "c1"}, {"filename", "../x.vanto"}})),
            "Invalid snapshot filename");
}

// Moves a log from one data folder to another by way of a file. The first process exports, the
// second picks the file and imports it, and both logs must come out equal.
TEST(VaultDriver, AnExportedArchiveImportsIntoAFreshDataFolder) {
  testing::TempDir from, to, files;
  // Kept outside the block because it is compared after the exporting process is gone.
  json::Value log;
  {
    DriverProcess d(from.path());
    ok_of(
        d.call("vault_log_append", json::Object{{"competitionId", "c1"}, {"entries", entries({"d/1", "d/2", "d/3"})}}));
    // A dialog closed without a choice is an ordinary outcome: the call answers ok with saved
    // false and a null path, not an error. The dialog's answer has to be in place before the
    // command that opens it is sent.
    d.answer_dialog(std::nullopt);
    EXPECT_EQ(d.call_line("vault_export_backup_file", json::Object{{"competitionId", "c1"}, {"suggestedName", ""}}),
              R"({"ok":{"saved":false,"path":null}})");
    // The path lies in a third folder, so the import can reach the archive only through the file
    // and not through either data folder.
    const std::string path = (files / "c1.vanto").string();
    d.answer_dialog(path);
    EXPECT_EQ(d.call_line("vault_export_backup_file", json::Object{{"competitionId", "c1"}, {"suggestedName", "c1"}}),
              R"({"ok":{"saved":true,"path":")" + path + R"("}})");
    log = ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}}));
  }
  DriverProcess d(to.path());
  // The dialog may answer with a file URL as well as with the plain path used for the export.
  d.answer_dialog("file://" + (files / "c1.vanto").string());
  // Picking only reads the file and hands the archive to the caller. Nothing is stored until the
  // caller passes it back in vault_import_archive.
  const json::Value archive = ok_of(d.call("vault_pick_import_file"));
  ASSERT_TRUE(archive.is_object());
  EXPECT_EQ(d.call_line("vault_import_archive", json::Object{{"archive", archive}}),
            R"({"ok":{"competitionId":"c1","addedEntries":3}})");
  // Compares the whole JSON answers, so ids, values, times and the order of the entries must all
  // survive the trip.
  EXPECT_EQ(ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}})), log);
  // A URL with another scheme names no local file and is refused while the selection is resolved.
  // Just the start of the message is pinned.
  d.answer_dialog("https://example.invalid/c1.vanto");
  EXPECT_TRUE(error_of(d.call("vault_pick_import_file")).starts_with("Could not resolve selected file: "));
}

// ---- hostile set-ups ----

namespace fs = std::filesystem;

// Wraps the number 1 in the given count of arrays: depth 0 gives 1 and depth 2 gives [[1]]. The
// depth passed in is thus the number of levels the value itself adds to whatever holds it.
json::Value nested(int depth) {
  json::Value v(1);
  for (int i = 0; i < depth; ++i) v = json::Array{std::move(v)};
  return v;
}

// Same shape as one element of entries(), but with the caller's value, and already wrapped in a
// list so that it can go straight to append_args.
json::Value entry_with(const char* id, json::Value value) {
  return json::Array{json::Object{{"id", id},
                                  {"key", "event/e1/k"},
                                  {"value", std::move(value)},
                                  {"replaces", json::Array{}},
                                  {"at", "2026-03-14T09:26:53Z"}}};
}

json::Value append_args(const char* competition, json::Value list) {
  return json::Object{{"competitionId", competition}, {"entries", std::move(list)}};
}

// Each row lays out files, starts a driver on them, sends one command and compares the answer.
// Afterwards the file outside the data folder must have its old text and mode. A blocking open of
// one of the FIFOs would show as a hang, not as a wrong answer.
TEST(VaultDriverHostile, WhatIsNotARegularFileOfOursIsRefusedWithoutWaitingOrTouchingWhatLiesOutside) {
  struct Case {
    const char* name;
    // Runs before the driver starts, so the process meets the odd file already in place. It
    // returns void, which the ASSERT macros inside some of these need; a failed one leaves only
    // this function, not the test.
    std::function<void(const fs::path& data, const fs::path& outside)> set_up;
    const char* command;
    std::function<json::Value(const fs::path& data, const fs::path& outside)> args;
    const char* dialog;    // a file the dialog answers with, inside `outside`; null for none
    std::string expected;  // the error, or "ok" and the answer
  };
  auto c1 = [](const fs::path&, const fs::path&) { return json::Value(json::Object{{"competitionId", "c1"}}); };
  auto append_c1 = [](const fs::path&, const fs::path&) { return append_args("c1", entries({"d/1"})); };
  // Creates the snapshots folder, and with it the competition's own, so that a row can place
  // something at either level. Folders that exist already are no error.
  auto in_c1 = [](const fs::path& data, std::string_view name) {
    fs::create_directories(data / "vault/c1/snapshots");
    return data / "vault/c1" / name;
  };
  const Case cases[] = {
      {"log.ndjson is a link to a file outside",
       [&](const fs::path& data, const fs::path& outside) {
         // The target is itself a regular file, so the refusal has to come from the link and not
         // from what it points to.
         fs::create_symlink(outside / "victim", in_c1(data, "log.ndjson"));
       },
       "vault_log_append", append_c1, nullptr, "Could not open competition vault: Not a regular file"},
      {"log.ndjson is a FIFO",
       [&](const fs::path& data, const fs::path&) { ASSERT_EQ(::mkfifo(in_c1(data, "log.ndjson").c_str(), 0600), 0); },
       "vault_log_append", append_c1, nullptr, "Could not open competition vault: Not a regular file"},
      {"log.ndjson is a folder",
       [&](const fs::path& data, const fs::path&) { fs::create_directory(in_c1(data, "log.ndjson")); },
       "vault_log_append", append_c1, nullptr, "Could not open competition vault: Is a directory"},
      {"a snapshot is a FIFO",
       [&](const fs::path& data, const fs::path&) {
         // The read case below uses the same name and gets past the filename check, so the empty
         // list here is due to the kind of file and not to its name.
         ASSERT_EQ(::mkfifo(in_c1(data, "snapshots/2026-03-14T09-26-53Z-auto.vanto").c_str(), 0600), 0);
       },
       "vault_list_snapshots", c1, nullptr, "ok []"},
      {"a snapshot read is a FIFO",
       [&](const fs::path& data, const fs::path&) {
         // Opening a FIFO for reading normally waits until something opens it for writing, and
         // nothing here does. Listing skips such a file silently, while asking for it by name must
         // give an error.
         ASSERT_EQ(::mkfifo(in_c1(data, "snapshots/2026-03-14T09-26-53Z-auto.vanto").c_str(), 0600), 0);
       },
       "vault_read_snapshot",
       [](const fs::path&, const fs::path&) {
         return json::Value(json::Object{{"competitionId", "c1"}, {"filename", "2026-03-14T09-26-53Z-auto.vanto"}});
       },
       nullptr, "Could not read snapshot: Not a regular file"},
      {"a snapshot is a link to a file outside",
       [&](const fs::path& data, const fs::path& outside) {
         // The listing leaves the link out without an error, although its target is a readable
         // regular file.
         fs::create_symlink(outside / "victim", in_c1(data, "snapshots/2026-03-14T09-26-53Z-auto.vanto"));
       },
       "vault_list_snapshots", c1, nullptr, "ok []"},
      {"the chosen backup is a FIFO",
       [](const fs::path&, const fs::path& outside) { ASSERT_EQ(::mkfifo((outside / "pipe.vanto").c_str(), 0600), 0); },
       "vault_pick_import_file", [](const fs::path&, const fs::path&) { return json::Value(json::Object{}); },
       "pipe.vanto", "Could not read backup file: Not a regular file"},
      {"the chosen backup links to a device that never ends",
       [](const fs::path&, const fs::path& outside) { fs::create_symlink("/dev/zero", outside / "zero.vanto"); },
       "vault_pick_import_file", [](const fs::path&, const fs::path&) { return json::Value(json::Object{}); },
       "zero.vanto", "Could not read backup file: Not a regular file"},
      {"the vault's quarantine folder named as a competition",
       [](const fs::path& data, const fs::path&) {
         // The folder is made real and given a file, so that a deletion let through would have
         // something to remove. The names are compared at the end of the loop.
         fs::create_directories(data / "vault/_quarantine");
         testing::write_all(data / "vault/_quarantine/meta-corrupt-1-00000000.json", "{");
       },
       "vault_delete_competition",
       [](const fs::path&, const fs::path&) {
         return json::Value(json::Object{{"competitionId", "_quarantine"}});
       },
       nullptr, "Invalid competition ID"},
  };
  // Every row gets its own folder and process, so no leftover of one set-up can reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path outside = dir / "outside";
    fs::create_directories(data);
    fs::create_directories(outside);
    testing::write_all(outside / "victim", "precious\n");
    // Set explicitly because the mode of a new file depends on the umask. The check after the run
    // then compares against a known 0644.
    fs::permissions(outside / "victim", fs::perms(0644));
    c.set_up(data, outside);
    {
      DriverProcess d(data);
      // The answer is the full path inside the outside folder, queued before the command that asks
      // for it.
      if (c.dialog) d.answer_dialog((outside / c.dialog).string());
      const json::Value answer = d.call(c.command, c.args(data, outside));
      // An expected text of "ok []" means success with the answer []: substr(3) drops "ok " and
      // the rest is compared with the compact JSON. Anything else is taken as the exact error.
      if (c.expected.starts_with("ok ")) {
        EXPECT_EQ(json::to_compact(ok_of(answer)), c.expected.substr(3));
      } else {
        EXPECT_EQ(error_of(answer), c.expected);
      }
      // A refused command must leave the process able to end normally.
      EXPECT_EQ(d.finish(), 0);
    }
    EXPECT_EQ(testing::read_all(outside / "victim"), "precious\n");
    EXPECT_EQ(testing::mode_of(outside / "victim"), 0644u);
    if (std::string_view(c.command) == "vault_delete_competition") {
      EXPECT_EQ(testing::list_names(data / "vault/_quarantine"),
                std::vector<std::string>{"meta-corrupt-1-00000000.json"});
    }
  }
}

// Two depth limits are at work: 100 levels for the value of one entry and 120 for a whole metadata
// or dead-letter document. Good data is stored first, then each kind is refused once for depth,
// and a second process on the same folder checks that the good data is still there.
TEST(VaultDriverHostile, WhatWouldNotReadBackIsRefusedBeforeItIsAcknowledged) {
  testing::TempDir dir;
  {
    DriverProcess d(dir.path());
    // This name is what must still be in meta.json at the end, after the deeper metadata named
    // "Deep" has been refused.
    ok_of(d.call("vault_sync_meta",
                 json::Object{{"competitionId", "c1"},
                              {"meta", json::Object{{"competition", json::Object{{"name", "Open"}}}}}}));
    ok_of(d.call("vault_dead_letter_meta_op",
                 json::Object{{"competitionId", "c1"},
                              {"op", json::Object{{"id", "op1"}, {"kind", "add_event"}, {"payload", nested(2)}}},
                              {"reason", "refused"}}));
    // Each nearly the deepest the arguments may carry in the driver's envelope.
    EXPECT_EQ(error_of(d.call("vault_log_append", append_args("c1", entry_with("d/1", nested(120))))),
              "Could not persist entries to disk: the value of entry d/1 nests deeper than 100 levels");
    // A good dead letter, op1, is already stored. Refusing op2 must not cost it, which the count
    // after the restart shows.
    EXPECT_EQ(error_of(d.call(
                  "vault_dead_letter_meta_op",
                  json::Object{{"competitionId", "c1"},
                               {"op", json::Object{{"id", "op2"}, {"kind", "add_event"}, {"payload", nested(125)}}},
                               {"reason", "refused"}})),
              "Could not record dead-letter op: the document nests deeper than 120 levels");
    EXPECT_EQ(
        error_of(d.call(
            "vault_sync_meta",
            json::Object{{"competitionId", "c1"},
                         {"meta", json::Object{{"competition", json::Object{{"name", "Deep"}, {"x", nested(124)}}}}}})),
        "Could not persist metadata: the document nests deeper than 120 levels");
    // As deep as an entry may be, it still goes through a snapshot and back.
    EXPECT_EQ(ok_of(d.call("vault_log_append", append_args("c1", entry_with("d/2", nested(100))))), json::Value(1));
    const json::Value row =
        ok_of(d.call("vault_snapshot_now", json::Object{{"competitionId", "c1"}, {"reason", "deep"}}));
    const json::Value archive = ok_of(
        d.call("vault_read_snapshot", json::Object{{"competitionId", "c1"}, {"filename", *row.find("filename")}}));
    testing::TempDir other;
    // May run beside the first driver because it has a data folder of its own. It takes in the
    // archive with the 100-level value, so the limit leaves room for the levels an archive adds
    // around it.
    DriverProcess fresh(other.path());
    EXPECT_EQ(fresh.call_line("vault_import_archive", json::Object{{"archive", archive}}),
              R"({"ok":{"competitionId":"c1","addedEntries":1}})");
  }
  // After a restart nothing acknowledged is missing.
  DriverProcess d(dir.path());
  // One letter is left, op1: op2 was answered with an error and so must not appear.
  const json::Value letters = ok_of(d.call("vault_list_dead_letter_meta_ops", json::Object{{"competitionId", "c1"}}));
  ASSERT_TRUE(letters.is_array());
  EXPECT_EQ(letters.as_array().size(), 1u);
  EXPECT_NE(testing::read_all(dir / "vault/c1/meta.json").find(R"("name": "Open")"), std::string::npos);
  // The single entry is d/2. The refused d/1 must not have reached the log either.
  EXPECT_EQ(ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}})).as_array().size(), 1u);
}

// Only one process at a time may use a data folder. The second one must end with status 1, and the
// first must go on working as if nothing had happened.
TEST(VaultDriverHostile, ASecondProcessOnTheSameDataFolderRefusesToRun) {
  testing::TempDir dir;
  DriverProcess first(dir.path());
  // Waiting for this answer makes sure that the first process is set up before the second is
  // created. Without it either of the two might be the one refused.
  ok_of(first.call("vault_log_append", append_args("c1", entries({"d/1"}))));
  DriverProcess second(dir.path());
  EXPECT_EQ(second.finish(), 1);
  ok_of(first.call("vault_log_append", append_args("c1", entries({"d/2"}))));
  EXPECT_EQ(first.finish(), 0);
  DriverProcess after(dir.path());  // the lock went with the first process
  // Both entries count: the one written before the second process was tried and the one written
  // after.
  EXPECT_EQ(ok_of(after.call("vault_log_all", json::Object{{"competitionId", "c1"}})).as_array().size(), 2u);
}

// Plants temporary files and a half-deleted competition folder under names that carry a number and
// eight hex digits, then checks that exactly these go. The second half checks that a deletion that
// runs to its end leaves nothing of that kind behind.
TEST(VaultDriverHostile, LeftoversOfKilledWritesAndDeletionsAreCleared) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  fs::create_directories(vault / "c1/snapshots");
  fs::create_directories(vault / ".c0.deleted.1700000000000-0123abcd/snapshots");
  testing::write_all(vault / "c1/.log.ndjson.tmp.1700000000000-0123abcd", "a whole log\n");
  testing::write_all(vault / "c1/.meta.json.bak.tmp.1700000000000-89abcdef", "{}");
  testing::write_all(vault / "c1/snapshots/.index.json.tmp.1-deadbeef", "{}");
  // Hidden and with .tmp in its name, but without the number and hex digits that follow in the
  // others. It must survive, so the clean-up has to match the full pattern.
  testing::write_all(vault / "c1/.notes.tmp", "not ours");
  DriverProcess d(dir.path());
  // The answer shows that the driver is past its set-up, so the folders can be looked at without a
  // race.
  ok_of(d.call("vault_status", json::Object{{"competitionId", "c1"}}));
  EXPECT_EQ(testing::list_names(vault / "c1"), (std::vector<std::string>{".notes.tmp", "snapshots"}));
  EXPECT_TRUE(testing::list_names(vault / "c1/snapshots").empty());
  EXPECT_FALSE(fs::exists(vault / ".c0.deleted.1700000000000-0123abcd")) << "cleared at set-up";

  ok_of(d.call("vault_log_append", append_args("c2", entries({"d/1"}))));
  EXPECT_EQ(d.call_line("vault_delete_competition", json::Object{{"competitionId", "c2"}}), R"({"ok":null})");
  // Looks for any hidden name that begins with the deleted id, as the planted .c0 folder does, so
  // a folder merely renamed aside would be caught.
  for (const std::string& name : testing::list_names(vault)) EXPECT_FALSE(name.starts_with(".c2")) << name;
  EXPECT_FALSE(fs::exists(vault / "c2"));
}

// Both competitions are named "Open", so both would ask for the folder "open". One gets it, the
// other adds its id, and each latest.vanto must hold the competition its folder belongs to.
TEST(VaultDriverHostile, TwoCompetitionsOfOneNameKeepTheirOwnMirrorFolders) {
  testing::TempDir dir, mirror;
  DriverProcess d(dir.path());
  for (const char* id : {"c1", "c2"}) {
    ok_of(d.call(
        "vault_sync_meta",
        json::Object{{"competitionId", id}, {"meta", json::Object{{"competition", json::Object{{"name", "Open"}}}}}}));
    ok_of(d.call("vault_log_append", append_args(id, entries({"d/1"}))));
  }
  // The mirror is chosen only after both competitions have a name and an entry, and the snapshots
  // below follow that choice.
  d.answer_dialog(mirror.path().string());
  const json::Value config = ok_of(d.call("vault_pick_mirror_dir"));
  EXPECT_EQ(*config.find("mirror")->find("ok"), json::Value(true));
  for (const char* id : {"c1", "c2"}) {
    ok_of(d.call("vault_snapshot_now", json::Object{{"competitionId", id}, {"reason", "manual"}}));
  }
  EXPECT_EQ(testing::list_names(mirror.path()), (std::vector<std::string>{"open", "open-c2"}));
  // Reads the id out of the mirrored file itself. Two distinct folder names alone would not show
  // that the archives had not been swapped.
  EXPECT_EQ(mirrored_competition_id(mirror / "open/latest.vanto"), "c1");
  EXPECT_EQ(mirrored_competition_id(mirror / "open-c2/latest.vanto"), "c2");
}

}  // namespace
}  // namespace vanto
