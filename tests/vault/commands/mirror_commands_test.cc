/*
 * Covers choosing and clearing the folder that competitions are mirrored to. A scripted dialog
 * supplies the user's answer, the command runs as a task until it has a result, and the tests
 * compare the reply with the manager's status, config.json and the copies in the folder. Failures
 * are provoked at each stage, from an unusable answer to a write that throws.
 */
#include "vault/commands/mirror_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "common/file_io.h"
#include "support/vault_fixture.h"
#include "vault/commands/command_test.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

using testing::outcome;
using testing::run_task;
using testing::throwing_write;

class VaultCommandsMirror : public testing::VaultTest {
 protected:
  // Waits for the task to finish, so the caller can check files and status straight away.
  CommandResult pick() { return run_task(rt_, vault_pick_mirror_dir(rt_, gui_, dialogs_, manager_)); }
  // No test creates this folder beforehand; it comes into being when it is picked.
  fs::path usb() const { return data() / "media/usb/backups"; }

  Runtime rt_{2, 2};
  LoopThread gui_;
  ScriptedDialogs dialogs_;
};

TEST_F(VaultCommandsMirror, PickingAFolderSetsItAndCopiesOpenCompetitions) {
  ASSERT_TRUE(open_competition_vault(*manager_, "c1"));
  // With no answer queued the dialog counts as cancelled, which is a plain "null" reply and not an
  // error, and no folder is set.
  EXPECT_EQ(pick(), "null");
  EXPECT_EQ(dialogs_.shown().back().kind, "folder");
  EXPECT_FALSE(manager_->mirror_dir());

  // The answer is a file URL, while the reply must hold the plain path.
  dialogs_.queue("file://" + usb().string());
  const CommandResult r = pick();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, to_json(manager_->mirror_status()));
  EXPECT_NE(r->find(R"("mirrorDir":")" + usb().string() + "\""), std::string::npos) << *r;
  EXPECT_NE(r->find(R"("configured":true)"), std::string::npos) << *r;
  EXPECT_TRUE(fs::exists(usb() / "c1/latest.vanto")) << "answered after the mirror-sync copies";
}

TEST_F(VaultCommandsMirror, PickErrors) {
  dialogs_.queue("https://example.invalid/x");
  EXPECT_EQ(outcome(pick()),
            "error: Could not resolve backup folder: not a local file path: "
            "https://example.invalid/x");

  // A regular file stands where a parent folder is needed, so the chosen path cannot be created
  // whatever the user's permissions.
  write_all(data() / "plain-file", "x");
  dialogs_.queue((data() / "plain-file/sub").string());
  const CommandResult r = pick();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Cannot access chosen backup folder: ")) << r.error();

  dialogs_.queue(usb().string());
  fileio::set_write_hook_for_testing(&throwing_write);
  const CommandResult failed = pick();
  // The hook is shared by later writes too, so it is taken out before any check is made.
  fileio::set_write_hook_for_testing(nullptr);
  EXPECT_EQ(outcome(failed), "error: Mirror setup task failed: disk on fire");
  EXPECT_FALSE(manager_->mirror_dir());
}

TEST_F(VaultCommandsMirror, ClearingForgetsTheFolderWithoutTouchingIt) {
  ASSERT_TRUE(open_competition_vault(*manager_, "c1"));
  dialogs_.queue(usb().string());
  ASSERT_TRUE(pick());
  // Counted after the pick, so that only a snapshot taken by the clearing would change the number.
  const auto snapshots = list_snapshots(vault() / "c1/snapshots").size();

  const CommandResult r = vault_clear_mirror_dir(*manager_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, to_json(manager_->mirror_status()));
  const VaultConfig c = manager_->mirror_status();
  EXPECT_FALSE(c.mirrorDir);
  EXPECT_FALSE(c.mirror.configured);
  EXPECT_FALSE(c.mirror.ok);
  // Searches the file's text for the path, so the folder must be forgotten on disk and not just in
  // the status.
  EXPECT_EQ(read_all(data() / "config.json").find(usb().string()), std::string::npos);
  EXPECT_EQ(list_snapshots(vault() / "c1/snapshots").size(), snapshots) << "no snapshot is taken";
  EXPECT_TRUE(fs::exists(usb() / "c1/latest.vanto"));
}

TEST_F(VaultCommandsMirror, ClearingReportsAFailedConfigWrite) {
  fs::remove(data() / "config.json");
  // A non-empty directory under the config's name makes saving fail, and the command must pass
  // that on instead of reporting success.
  fs::create_directories(data() / "config.json/x");
  const CommandResult r = vault_clear_mirror_dir(*manager_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not save desktop config: ")) << r.error();
}

}  // namespace
}  // namespace vanto
