/*
 * Drives the diagnostic log through a temporary folder and compares the bytes it leaves on disk.
 * The log's folder is process-wide state that takes its first setting only, so the fixture resets
 * it before and after each test, and the wall clock is pinned so that timestamps can be compared
 * as text. The tests cover an unset folder, the record format and the shifting of numbered files
 * at the size limit.
 */
#include "common/diag_log.h"

#include <gtest/gtest.h>

#include "common/utc_time.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

class DiagLog : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_diag_log_for_testing();
    // 951782400 seconds after the epoch is 2000-02-29T00:00:00Z, the `at` value in the expected
    // records.
    set_wall_clock_for_testing([] { return WallClock::time_point(std::chrono::seconds(951782400)); });
  }
  void TearDown() override {
    reset_diag_log_for_testing();
    set_wall_clock_for_testing({});
  }
  TempDir dir_;
};

TEST_F(DiagLog, DropsRecordsUntilTheFolderIsSet) {
  log_diag_event(DiagLevel::info, "app_started", json::Object{});
  EXPECT_TRUE(list_names(dir_.path()).empty());
  EXPECT_TRUE(diag_log_folder().empty());
}

TEST_F(DiagLog, RecordsHaveSortedKeysAndOneLineEach) {
  const auto logs = dir_ / "logs";
  set_diag_log_folder(logs);
  set_diag_log_folder(dir_ / "other");  // only the first setting counts
  log_diag_event(DiagLevel::warn, "vault_recovered_data",
                 json::Object{{"recoveredFromBackup", false}, {"competitionId", "c1"}, {"quarantinedLines", 1}});
  // The newline in the message has to come out as a backslash and an n, or this record would span
  // two lines.
  log_diag_event(DiagLevel::error, "panic", json::Object{{"message", "a\nb"}});
  EXPECT_EQ(read_all(logs / "desktop.jsonl"),
            R"({"at":"2000-02-29T00:00:00Z","event":"vault_recovered_data","fields":{"competitionId":"c1",)"
            R"("quarantinedLines":1,"recoveredFromBackup":false},"level":"warn"})"
            "\n"
            R"({"at":"2000-02-29T00:00:00Z","event":"panic","fields":{"message":"a\nb"},"level":"error"})"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other"));
}

TEST_F(DiagLog, RotatesOnceTheFileHasReachedTwoMebibytes) {
  const auto logs = dir_ / "logs";
  set_diag_log_folder(logs);
  const auto current = logs / "desktop.jsonl";

  // One byte short of the limit: the size before the append decides, so the record goes in without
  // a rotation although it carries the file past the limit.
  write_all(current, std::string(kDiagRotateBytes - 1, 'x'));
  log_diag_event(DiagLevel::info, "below", json::Object{});
  EXPECT_FALSE(std::filesystem::exists(logs / "desktop.1.jsonl"));

  // Each old file holds its own number, which makes the shift visible: afterwards file 2 holds 1
  // and file 5 holds 4, while the old 5 is gone.
  for (int n = 1; n <= 5; ++n) write_all(logs / ("desktop." + std::to_string(n) + ".jsonl"), std::to_string(n));
  write_all(current, std::string(kDiagRotateBytes, 'y'));
  log_diag_event(DiagLevel::info, "after", json::Object{});

  EXPECT_EQ(read_all(logs / "desktop.1.jsonl"), std::string(kDiagRotateBytes, 'y'));
  for (int n = 2; n <= 5; ++n) {
    EXPECT_EQ(read_all(logs / ("desktop." + std::to_string(n) + ".jsonl")), std::to_string(n - 1));
  }
  EXPECT_FALSE(std::filesystem::exists(logs / "desktop.6.jsonl"));
  EXPECT_EQ(read_all(current), R"({"at":"2000-02-29T00:00:00Z","event":"after","fields":{},"level":"info"})"
                               "\n");
}

}  // namespace
}  // namespace vanto
