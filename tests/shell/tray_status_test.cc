/*
 * Checks the tray's status text and when the tray is updated with it. The fixture puts a LAN
 * server manager and a vault manager into a fake app's services, and the tests change those two
 * and compare the resulting text or the calls the fake app recorded.
 */
#include "shell/tray_status.h"

#include <gtest/gtest.h>

#include "common/app_version.h"
#include "links/brq2_manager.h"
#include "local_server/local_server_manager.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "vault/vault_setup.h"

namespace vanto {
namespace {

class TrayStatusTest : public ::testing::Test {
 protected:
  TrayStatusTest() {
    app_.services().server = lan_;
    app_.services().brq2 = std::make_shared<Brq2Manager>();
    app_.services().vault = vault_;
  }

  // Makes the LAN server run with `devices` joined devices besides the host.
  void host_with(int devices) {
    CompetitionState state;
    Session host;
    host.isHost = true;
    state.sessions.sessions.push_back(host);
    for (int i = 0; i < devices; ++i) state.sessions.sessions.emplace_back();
    auto vault = std::make_shared<CompetitionVault>("c1", std::move(state));
    lan_->with_state([&](std::optional<RunningLocalServer>& r) {
      // Each call puts a fresh server in place of the last one, so a test can go from 0 to 1 to 2
      // devices without stopping anything.
      r = RunningLocalServer{};
      r->state = std::make_shared<LanServerState>();
      r->state->competitionId = "c1";
      r->state->vault = vault;
    });
  }

  testing::TempDir dir_;
  testing::FakeApp app_;
  std::shared_ptr<LocalServerManager> lan_ = std::make_shared<LocalServerManager>();
  // Built from dir_, so it must stay declared after it.
  std::shared_ptr<VaultManager> vault_ = build_vault_manager(dir_.path(), false);
};

TEST_F(TrayStatusTest, TextFromTheLanServerAndTheUnsyncedCounts) {
  EXPECT_EQ(tray_status_text(app_), "Ready (" + app_version() + ")");
  host_with(0);
  EXPECT_EQ(tray_status_text(app_), "LAN: 0 devices");
  host_with(1);
  EXPECT_EQ(tray_status_text(app_), "LAN: 1 device");
  // The count belongs to the vault manager, so it outlasts the new server that host_with(2) puts
  // in. Its id must be the "c1" that host_with uses.
  vault_->set_unsynced_count("c1", 3);
  host_with(2);
  EXPECT_EQ(tray_status_text(app_), "LAN: 2 devices \u00b7 3 pending sync");
}

// Three refreshes give two pairs of calls: the first sets "Ready", the second finds the same text
// and does nothing, the third sees the new count.
TEST_F(TrayStatusTest, TheTrayChangesOnlyWhenTheTextDoes) {
  TrayStatus tray;
  tray.has_status_item = true;
  tray.has_icon = true;
  refresh_tray_status(tray, app_);
  refresh_tray_status(tray, app_);
  vault_->set_unsynced_count("c1", 1);
  refresh_tray_status(tray, app_);
  app_.drain();
  const std::string ready = "Ready (" + app_version() + ")";
  EXPECT_EQ(app_.calls(),
            (std::vector<std::string>{
                "set_tray_item_label tray-status " + ready, "set_tray_tooltip vanto \u00b7 " + ready,
                "set_tray_item_label tray-status 1 pending sync", "set_tray_tooltip vanto \u00b7 1 pending sync"}));
}

}  // namespace
}  // namespace vanto
