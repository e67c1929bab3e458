/*
 * Sets up process-wide state, the diagnostic log and the wall clock, around a manager that works
 * in a temporary folder, and puts that state back afterwards. The helpers reach competitions
 * through manager_ or read the files in the folder directly.
 */
#include "support/vault_fixture.h"

#include <fstream>

#include "common/diag_log.h"
#include "common/utc_time.h"
#include "vault/open_competition.h"
#include "vault/vault_setup.h"

namespace vanto::testing {
namespace fs = std::filesystem;

VaultTest::VaultTest() {
  reset_diag_log_for_testing();
  // The log folder and the clock are set before the manager is built, so that building it already
  // uses both.
  set_diag_log_folder(dir_.path() / "logs");
  set_clock(1773480413);  // 2026-03-14T09:26:53Z
  manager_ = make_manager();
}

VaultTest::~VaultTest() {
  // The fixture lets go of its manager while the log folder and the test clock are still in place;
  // dir_ is removed after this body.
  manager_.reset();
  reset_diag_log_for_testing();
  set_wall_clock_for_testing({});
}

std::shared_ptr<VaultManager> VaultTest::make_manager(bool recovered_from_crash) {
  return build_vault_manager(data(), recovered_from_crash);
}

void VaultTest::copy_fixture(std::string_view name, const fs::path& to) const {
  fs::create_directories(to);
  fs::copy(fs::path(VANTO_FIXTURES_DIR) / "competitions" / name, to,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::string> VaultTest::diag_records(std::string_view event) const {
  std::vector<std::string> out;
  std::ifstream in(dir_.path() / "logs" / "desktop.jsonl");
  // The closing quote makes the match exact: "open" does not find "opened".
  const std::string needle = "\"event\":\"" + std::string(event) + "\"";
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

std::shared_ptr<CompetitionVault> VaultTest::open(std::string_view id) {
  auto v = open_competition_vault(*manager_, id);
  EXPECT_TRUE(v) << v.error();
  // A failure marks the test as failed and returns null, so callers check the pointer.
  return v ? *v : nullptr;
}

void VaultTest::append(std::string_view id, int n) {
  auto v = open(id);
  ASSERT_TRUE(v);
  auto c = v->lock();
  std::vector<Entry> batch;
  // Numbering continues from the log's size: with 3 entries present and n = 2 the ids are d/3 and
  // d/4, with values 0 and 1. The lock is held throughout, so the size stays valid.
  const std::size_t base = c->log.size();
  for (int i = 0; i < n; ++i) {
    batch.push_back(Entry{"d/" + std::to_string(base + i), "k", json::RawJson(json::Value(i)), {}, "t"});
  }
  ASSERT_TRUE(append_entries(*c, std::move(batch)));
}

std::vector<std::string> VaultTest::snapshot_files(std::string_view id) const {
  std::vector<std::string> out;
  const fs::path folder = vault() / id / "snapshots";
  if (!fs::exists(folder)) return out;
  for (const std::string& n : list_names(folder)) {
    if (n.ends_with(".vanto")) out.push_back(n);
  }
  return out;
}

void VaultTest::set_clock(std::int64_t seconds) {
  // The clock stands still at this instant until set_clock is called again.
  set_wall_clock_for_testing([seconds] { return WallClock::time_point(std::chrono::seconds(seconds)); });
}

}  // namespace vanto::testing
