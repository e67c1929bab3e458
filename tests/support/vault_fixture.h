// A data folder with a VaultManager over it, a diagnostic log in its
// `logs` folder and a wall clock that the test sets.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "vault/competition_vault.h"
#include "vault/vault_manager.h"

namespace vanto::testing {

class VaultTest : public ::testing::Test {
 protected:
  VaultTest();
  ~VaultTest() override;

  // A manager built as set-up builds it, from the files in the data folder.
  std::shared_ptr<VaultManager> make_manager(bool recovered_from_crash = false);

  // Copies tests/fixtures/competitions/<name> to `to`.
  void copy_fixture(std::string_view name, const std::filesystem::path& to) const;

  // The diagnostic records written so far with this event code.
  std::vector<std::string> diag_records(std::string_view event) const;

  // The competition, opened (or created) through the manager.
  std::shared_ptr<CompetitionVault> open(std::string_view id);
  // Appends `n` new entries ("d/<k>", key "k") to the competition.
  void append(std::string_view id, int n = 1);
  // The .vanto files in the competition's snapshots folder, sorted.
  std::vector<std::string> snapshot_files(std::string_view id) const;

  // Sets the wall clock to the instant (seconds since the epoch).
  void set_clock(std::int64_t seconds);

  std::filesystem::path data() const { return dir_.path(); }
  std::filesystem::path vault() const { return dir_.path() / "vault"; }

  TempDir dir_;
  std::shared_ptr<VaultManager> manager_;
};

}  // namespace vanto::testing
