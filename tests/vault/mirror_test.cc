/*
 * Covers the second copy of snapshots in a folder the user picks, such as one on a removable
 * drive. Choosing the folder probes it, saves the setting and copies the competitions already
 * open; after that each snapshot is copied as it is written. A failing mirror must show in the
 * status without failing the snapshot. The folder is moved, blocked and restored on the real file
 * system, and the status is read again after each step.
 */
#include "vault/mirror.h"

#include <gtest/gtest.h>

#include "support/vault_fixture.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::read_all;
using testing::write_all;

// The folder name is built from the competition's name and falls back to its id.
TEST(MirrorFolderName, SlugOrIdPrefix) {
  struct Case {
    std::string name, id, folder;
  };
  // Each run of other bytes becomes one hyphen, and hyphens at the ends go: É is two bytes outside
  // ASCII, so d'Épée gives d-p-e. The limit is 48 characters; after 47 letters the 48th would be a
  // hyphen, which is trimmed. With no ASCII letter or digit left, the first 12 characters of the
  // id are used.
  const Case cases[] = {
      {"Open d'Épée 2024!", "c1", "open-d-p-e-2024"},
      {"--Club  Épée--", "c1", "club-p-e"},
      {"!!! ???", "abcdefghijklmnop", "abcdefghijkl"},
      {"Épée", "c1", "p-e"},
      {"Éé", "short", "short"},
      {"", "abc", "abc"},
      {std::string(60, 'A'), "c1", std::string(48, 'a')},
      {std::string(47, 'b') + " more", "c1", std::string(47, 'b')},
  };
  for (const Case& c : cases) EXPECT_EQ(mirror_folder_name(c.name, c.id), c.folder) << c.name;
}

class Mirror : public testing::VaultTest {
 protected:
  // Opens the vault and sets the name in memory. It has to run before the mirror is chosen,
  // because the copy made then already takes its folder name from it.
  void name_competition(std::string_view id, std::string_view name) {
    auto v = open_competition_vault(*manager_, id);
    ASSERT_TRUE(v);
    (*v)->lock()->meta.competition = json::Object{{"name", name}};
  }
  // The folder lies inside media/usb, which plays the mount point, so a test can take away the
  // whole drive and not just the folder.
  std::filesystem::path usb() const { return data() / "media/usb/backups"; }
};

TEST_F(Mirror, ChoosingAFolderProbesItAndCopiesEveryOpenCompetition) {
  name_competition("c1", "Spring Open");
  auto config = set_mirror_dir(*manager_, usb().string());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->mirrorDir, usb().string());
  EXPECT_TRUE(config->mirror.ok);
  // The probe file has to be gone again once the folder is accepted.
  EXPECT_FALSE(std::filesystem::exists(usb() / ".vanto-write-test"));
  EXPECT_EQ(list_names(usb() / "spring-open"), (std::vector<std::string>{"latest.vanto", "snapshots"}));
  // No snapshot was asked for: choosing the folder wrote this one itself, with its own reason, to
  // have something to copy.
  const auto rows = list_snapshots(vault() / "c1/snapshots");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].reason, "mirror-sync");
  // The mirror's latest file and the vault's snapshot must match byte for byte, so either can
  // stand in for the other.
  EXPECT_EQ(read_all(usb() / "spring-open/latest.vanto"), read_all(vault() / "c1/snapshots" / rows[0].filename));
  EXPECT_EQ(list_names(usb() / "spring-open/snapshots"), std::vector<std::string>{rows[0].filename});
  EXPECT_TRUE(manager_->mirror_status().mirror.lastMirroredAt);
  EXPECT_EQ(diag_records("mirror_dir_updated").size(), 1u);
  EXPECT_NE(read_all(data() / "config.json").find(usb().string()), std::string::npos);
}

TEST_F(Mirror, APulledDriveShowsTheFixedTextAndComesBack) {
  ASSERT_TRUE(set_mirror_dir(*manager_, usb().string()));
  // Removes the mount point as well, so the mirror would have to create missing parents in order
  // to write.
  std::filesystem::remove_all(data() / "media/usb");
  auto row = write_snapshot(*manager_, "c1", "manual");
  ASSERT_TRUE(row) << "a missing mirror never fails a snapshot";
  // Recreating the path would put the copies on the computer's own disk, where they would look
  // like a working backup.
  EXPECT_FALSE(std::filesystem::exists(usb())) << "the folder is not recreated on the mount point";
  VaultConfig c = manager_->mirror_status();
  EXPECT_FALSE(c.mirror.ok);
  EXPECT_EQ(c.mirror.error, std::string(kMirrorNotConnected));
  // No competition was open when the folder was chosen, so nothing has been copied yet and there
  // is no time to show.
  EXPECT_FALSE(c.mirror.lastMirroredAt);
  ASSERT_EQ(diag_records("vault_mirror_failed").size(), 1u);

  // The folder's return is enough: the next status query looks at it again and clears the error
  // without a copy being made.
  std::filesystem::create_directories(usb());
  c = manager_->mirror_status();
  EXPECT_TRUE(c.mirror.ok);
  EXPECT_FALSE(c.mirror.error);
  EXPECT_FALSE(c.mirror.lastMirroredAt) << "until the next copy";
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "manual"));
  EXPECT_TRUE(manager_->mirror_status().mirror.lastMirroredAt);
}

TEST_F(Mirror, AWriteFailureStaysUntilACopySucceeds) {
  ASSERT_TRUE(set_mirror_dir(*manager_, usb().string()));
  // An unnamed competition uses its id as folder name, so a file called c1 blocks its folder while
  // the backup folder itself stays reachable.
  write_all(usb() / "c1", "a file where the competition's folder should be");
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "manual"));
  VaultConfig c = manager_->mirror_status();
  EXPECT_FALSE(c.mirror.ok);
  ASSERT_TRUE(c.mirror.error);
  EXPECT_TRUE(c.mirror.error->starts_with("Could not write to backup folder: ")) << *c.mirror.error;
  // Asking again must not clear this error. The folder is there, but the last copy did fail, and a
  // later successful copy is what settles it.
  EXPECT_EQ(manager_->mirror_status().mirror.error, c.mirror.error);
  std::filesystem::remove(usb() / "c1");
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "manual"));
  EXPECT_TRUE(manager_->mirror_status().mirror.ok);
}

TEST_F(Mirror, RefusedFoldersChangeNothing) {
  write_all(data() / "file", "x");
  // A path below a regular file cannot be created, so the choice fails before any probe is
  // written.
  auto r = set_mirror_dir(*manager_, (data() / "file/sub").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Cannot access chosen backup folder: ")) << r.error();
  EXPECT_FALSE(manager_->mirror_dir());
  // The setting is saved after the checks pass, so a refused folder must leave no config file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(data() / "config.json"));

  // A directory that is not empty occupies the probe's name, so the folder exists but the write
  // test fails, which gives the second error text.
  std::filesystem::create_directories(usb() / ".vanto-write-test/x");  // the probe cannot be written
  r = set_mirror_dir(*manager_, usb().string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Backup folder is not writable: ")) << r.error();
  EXPECT_FALSE(manager_->mirror_dir());
}

TEST_F(Mirror, ClearingStopsCopiesAndTouchesNoFile) {
  ASSERT_TRUE(set_mirror_dir(*manager_, usb().string()));
  // No folder means no mirror: the status then reports it as not configured, and ok is false as
  // well.
  auto c = set_mirror_dir(*manager_, std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->mirror.configured);
  EXPECT_FALSE(c->mirror.ok);
  EXPECT_FALSE(c->mirrorDir);
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "manual"));
  EXPECT_FALSE(std::filesystem::exists(usb() / "c1"));
}

TEST_F(Mirror, OnlyTimerSnapshotsArePrunedInTheMirror) {
  ASSERT_TRUE(set_mirror_dir(*manager_, usb().string()));
  for (int i = 0; i < 45; ++i) {
    // One second apart, so each snapshot has a time of its own.
    set_clock(1773478800 + i);  // all within one hour
    // Multiples of 3 below 45 give 15 pre-restore snapshots; the other 30 are automatic.
    ASSERT_TRUE(write_snapshot(*manager_, "c1", i % 3 == 0 ? "pre-restore" : "auto"));
  }
  std::size_t autos = 0, others = 0;
  // The conditional picks the counter itself, and the increment applies to that one. The reason is
  // part of the file name, which is how the two sorts are told apart.
  for (const auto& n : list_names(usb() / "c1/snapshots")) (n.find("-auto") != std::string::npos ? autos : others)++;
  EXPECT_EQ(others, 15u);
  // Of the 30 automatic copies 25 remain, while all 15 others are kept.
  EXPECT_EQ(autos, 25u);
}

}  // namespace
}  // namespace vanto
