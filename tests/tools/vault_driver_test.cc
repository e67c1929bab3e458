// The vault driven end to end through the driver, as the page drives it.
#include <gtest/gtest.h>

#include "common/json/decode.h"
#include "common/json/writer.h"
#include "support/driver_process.h"
#include "support/temp_dir.h"
#include "vault/backup_archive.h"

namespace vanto {
namespace {

using testing::DriverProcess;
using testing::error_of;
using testing::ok_of;

json::Value entries(std::initializer_list<const char*> ids) {
  json::Array list;
  for (const char* id : ids) {
    list.push_back(json::Object{{"id", id}, {"key", "event/e1/k"}, {"value", json::Object{{"n", 1}}},
                                {"replaces", json::Array{}}, {"at", "2026-03-14T09:26:53Z"}});
  }
  return list;
}

TEST(VaultDriver, AnswersEachLineAndEndsWithItsInput) {
  testing::TempDir dir;
  DriverProcess d(dir.path());
  EXPECT_EQ(error_of(d.call("no_such_command")), "Command no_such_command not found");
  const json::Value config = ok_of(d.call("vault_config_get"));
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(*config.find("appVersion"), json::Value("0.1.321"));
  EXPECT_EQ(ok_of(d.call("vault_log_append", json::Object{{"competitionId", "c1"}, {"entries", entries({"d/1", "d/2", "d/1"})}})),
            json::Value(2));
  const json::Value log = ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}}));
  ASSERT_TRUE(log.is_array());
  EXPECT_EQ(log.as_array().size(), 2u);
  EXPECT_EQ(d.finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "vault/c1/log.ndjson"));
  EXPECT_TRUE(std::filesystem::exists(dir / "logs"));
}

TEST(VaultDriver, ASnapshotReadBackValidates) {
  testing::TempDir dir;
  DriverProcess d(dir.path());
  ok_of(d.call("vault_log_append", json::Object{{"competitionId", "c1"}, {"entries", entries({"d/1"})}}));
  const json::Value row = ok_of(d.call("vault_snapshot_now", json::Object{{"competitionId", "c1"}, {"reason", "Before draw"}}));
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(*row.find("reason"), json::Value("before-draw"));
  const json::Value list = ok_of(d.call("vault_list_snapshots", json::Object{{"competitionId", "c1"}}));
  ASSERT_EQ(list.as_array().size(), 1u);
  const json::Value archive =
      ok_of(d.call("vault_read_snapshot", json::Object{{"competitionId", "c1"}, {"filename", *row.find("filename")}}));
  auto read = json::read_value<VantoBackupArchive>(archive);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(validate_backup_archive(*read));
  EXPECT_EQ(read->entries.size(), 1u);
  EXPECT_EQ(error_of(d.call("vault_read_snapshot", json::Object{{"competitionId", "c1"}, {"filename", "../x.vanto"}})),
            "Invalid snapshot filename");
}

TEST(VaultDriver, AnExportedArchiveImportsIntoAFreshDataFolder) {
  testing::TempDir from, to, files;
  json::Value log;
  {
    DriverProcess d(from.path());
    ok_of(d.call("vault_log_append", json::Object{{"competitionId", "c1"}, {"entries", entries({"d/1", "d/2", "d/3"})}}));
    d.answer_dialog(std::nullopt);
    EXPECT_EQ(d.call_line("vault_export_backup_file", json::Object{{"competitionId", "c1"}, {"suggestedName", ""}}),
              R"({"ok":{"saved":false,"path":null}})");
    const std::string path = (files / "c1.vanto").string();
    d.answer_dialog(path);
    EXPECT_EQ(d.call_line("vault_export_backup_file", json::Object{{"competitionId", "c1"}, {"suggestedName", "c1"}}),
              R"({"ok":{"saved":true,"path":")" + path + R"("}})");
    log = ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}}));
  }
  DriverProcess d(to.path());
  d.answer_dialog("file://" + (files / "c1.vanto").string());
  const json::Value archive = ok_of(d.call("vault_pick_import_file"));
  ASSERT_TRUE(archive.is_object());
  EXPECT_EQ(d.call_line("vault_import_archive", json::Object{{"archive", archive}}),
            R"({"ok":{"competitionId":"c1","addedEntries":3}})");
  EXPECT_EQ(ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}})), log);
  d.answer_dialog("https://example.invalid/c1.vanto");
  EXPECT_TRUE(error_of(d.call("vault_pick_import_file")).starts_with("Could not resolve selected file: "));
}

}  // namespace
}  // namespace vanto
