/*
 * Exercises the vault manager against real files: mirror status, settings, the offline cache and
 * unsynced counts. Settings and cache live in memory and are written to JSON files on change, so
 * the tests compare both sides. Several tests build a second manager over the same folders to see
 * what a fresh start reads back. Others block a file path to show that a failed write is reported
 * while memory keeps the new value.
 */
#include "vault/vault_manager.h"

#include <thread>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "support/vault_fixture.h"

namespace vanto {
namespace {

using testing::read_all;
using testing::write_all;

class VaultManagerTest : public testing::VaultTest {};

TEST_F(VaultManagerTest, ConfigReplyAndTheMirrorStatusAtStart) {
  EXPECT_EQ(to_json(manager_->mirror_status()),
            R"({"mirrorDir":null,"mirror":{"configured":false,"path":null,"ok":false,"error":null,)"
            R"("lastMirroredAt":null},"tournamentLock":false,"recoveredFromCrash":false,"appVersion":"0.1.0",)"
            R"("vaultDir":")" +
                vault().string() + R"("})");

  // A mirror folder named in config.json that is missing at start.
  write_all(data() / "config.json", R"({"mirrorDir": ")" + (data() / "usb").string() + R"(", "tournamentLock": true})");
  // The file has to be written before this call, because the new manager picks up its settings
  // when it is made. The argument comes back as `recoveredFromCrash`.
  auto m = make_manager(true);
  const VaultConfig c = m->mirror_status();
  EXPECT_TRUE(c.mirror.configured);
  EXPECT_FALSE(c.mirror.ok);
  EXPECT_EQ(c.mirror.error, std::string(kMirrorNotConnected));
  EXPECT_TRUE(c.tournamentLock);
  EXPECT_TRUE(c.recoveredFromCrash);

  // The drive comes back: the next check clears the fixed text.
  std::filesystem::create_directories(data() / "usb");
  // The folder is looked at again on each status call, so the result follows it both ways without
  // a restart.
  EXPECT_TRUE(m->mirror_status().mirror.ok);
  EXPECT_FALSE(m->mirror_status().mirror.error);
  std::filesystem::remove(data() / "usb");
  EXPECT_EQ(m->mirror_status().mirror.error, std::string(kMirrorNotConnected));

  // Any other error stays until a copy succeeds.
  MirrorStatus failed{true, (data() / "usb").string(), false, "Could not write to backup folder: x", std::nullopt};
  m->replace_mirror_status(failed);
  std::filesystem::create_directories(data() / "usb");
  // The folder exists here, yet the whole status must stay as set: only the fixed not-connected
  // text is cleared by the folder's presence.
  EXPECT_EQ(m->mirror_status().mirror, failed);
}

TEST_F(VaultManagerTest, SettingsWritesReportFailuresAndKeepMemory) {
  ASSERT_TRUE(manager_->update_settings([](VaultConfigFile& s) { s.tournamentLock = true; }));
  EXPECT_EQ(read_all(data() / "config.json"),
            "{\n  \"mirrorDir\": null,\n  \"tournamentLock\": true,\n  \"activeLocalServer\": null\n}");

  // config.json cannot be replaced by a folder-shaped obstacle.
  std::filesystem::remove(data() / "config.json");
  // The inner `x` keeps the directory non-empty, so a rename over it fails.
  std::filesystem::create_directories(data() / "config.json/x");
  auto r = manager_->update_settings([](VaultConfigFile& s) { s.tournamentLock = false; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not save desktop config: ")) << r.error();
  // The lock was true before the failed call, so false here proves that the change stays in memory
  // despite the error.
  EXPECT_FALSE(manager_->settings().tournamentLock);

  manager_->save_vault_config(ActiveLocalServerConfig{"c1", "acct", 50180});
  EXPECT_EQ(manager_->settings().activeLocalServer->port, 50180);
  // Two saves have failed by now, but exactly one diagnostic record is expected.
  EXPECT_EQ(diag_records("config_save_failed").size(), 1u);
}

TEST_F(VaultManagerTest, ConcurrentSettingWritesLeaveTheLastStateOnDisk) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it. The other captures may be
    // references, since the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        (void)manager_->update_settings([&](VaultConfigFile& s) {
          s.activeLocalServer = ActiveLocalServerConfig{"c" + std::to_string(t), "", static_cast<std::uint16_t>(i)};
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  auto on_disk = json::read_text<VaultConfigFile>(read_all(data() / "config.json"));
  ASSERT_TRUE(on_disk) << on_disk.error();
  // Which thread writes last is left open, so disk is compared with memory and not with a fixed
  // value. An older state saved after a newer one would show up as a mismatch.
  const auto in_memory = manager_->settings().activeLocalServer;
  ASSERT_TRUE(on_disk->activeLocalServer && in_memory);
  EXPECT_EQ(on_disk->activeLocalServer->competitionId, in_memory->competitionId);
  EXPECT_EQ(on_disk->activeLocalServer->port, in_memory->port);
}

TEST_F(VaultManagerTest, OfflineCache) {
  EXPECT_FALSE(manager_->cache_read("k"));
  ASSERT_TRUE(manager_->cache_write("k", "v"));
  const auto written = std::filesystem::last_write_time(vault() / "cache.json");
  ASSERT_TRUE(manager_->cache_write("k", "v"));
  EXPECT_EQ(std::filesystem::last_write_time(vault() / "cache.json"), written) << "an unchanged value is not written";
  EXPECT_EQ(manager_->cache_read("k"), "v");
  EXPECT_FALSE(manager_->cache_read("K"));

  for (const char* k : {"lan:c1", "lan:c1:/x", "lan:c", "LAN:c1:/y"}) ASSERT_TRUE(manager_->cache_write(k, "1"));
  // Every key starts with the empty string, yet an empty prefix clears nothing.
  EXPECT_EQ(*manager_->clear_cache_prefix(""), 0u);
  EXPECT_EQ(*manager_->clear_cache_prefix("nothing"), 0u);
  // The match is plain text and case-sensitive: `lan:c1` and `lan:c1:/x` go, while `lan:c` is too
  // short and `LAN:c1:/y` differs in case.
  EXPECT_EQ(*manager_->clear_cache_prefix("lan:c1"), 2u);
  EXPECT_TRUE(manager_->cache_read("lan:c"));
  EXPECT_TRUE(manager_->cache_read("LAN:c1:/y"));

  // The file holds what memory holds, and the next start reads it back.
  auto next = make_manager();
  EXPECT_EQ(next->cache_read("k"), "v");
  EXPECT_FALSE(next->cache_read("lan:c1"));

  std::filesystem::remove(vault() / "cache.json");
  // As with the config file, a non-empty directory blocks the write, and the new value is still
  // served from memory.
  std::filesystem::create_directories(vault() / "cache.json/x");
  auto r = manager_->cache_write("k", "w");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not persist offline cache: ")) << r.error();
  EXPECT_EQ(manager_->cache_read("k"), "w");
}

TEST_F(VaultManagerTest, UnsyncedCounts) {
  manager_->set_unsynced_count("c1", 3);
  manager_->set_unsynced_count("c2", 4);
  EXPECT_EQ(manager_->unsynced_total(), 7u);
  // Setting a count replaces the old one: 3 + 4 gives 7, then 0 + 4 gives 4.
  manager_->set_unsynced_count("c1", 0);
  EXPECT_EQ(manager_->unsynced_total(), 4u);
}

}  // namespace
}  // namespace vanto
