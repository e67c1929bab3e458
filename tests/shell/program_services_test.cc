// The one wiring: what each kind of caller gets from its surroundings, and
// the loopback-only rule that keeps the driver and the tests off the
// machine's network.
#include "shell/program_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/brq2_host.h"
#include "links/brq2_manager.h"
#include "links/cyrano_host.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "shell/menu_events.h"
#include "shell/shell_states.h"
#include "shell/tray_status.h"
#include "shell/update_checks.h"
#include "shell/update_install.h"
#include "shell/wake_lock.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "vault/vault_manager.h"

namespace vanto {
namespace {

TEST(ProgramServices, EachCallerGetsWhatItsSurroundingsGive) {
  // The flags vary separately: a receiver without a window is the second case, so services that
  // follow emit can be told from those that follow the window.
  struct Case {
    const char* caller;
    bool emit;    // the page's events have a receiver
    bool window;  // there is a window system
  };
  const Case cases[] = {
      {"the dispatcher tests", false, false},
      {"the vault driver", true, false},
      {"the program", true, true},
  };
  // Declared outside the loop so that it outlives the services built in the third case, which
  // point to it.
  testing::FakeApp app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    testing::TempDir dir;
    ProgramSurroundings around;
    if (c.emit) around.emit = [](std::string_view, std::string) {};
    // The app lives on the test's stack, so the pointer gets a deleter that does nothing; the
    // default one would call delete on it.
    if (c.window) around.app = std::shared_ptr<AppHandle>(&app, [](AppHandle*) {});
    const ProgramServices s = build_program_services(dir.path(), false, std::move(around));

    EXPECT_TRUE(s.vault && s.server && s.cyrano && s.brq2 && s.wake_locks);
    EXPECT_EQ(s.vault->data_dir(), dir.path());
    EXPECT_EQ(s.cyrano->port.load(), kCyranoDefaultPort);
    // The three hosts need only a receiver for events: in the second case they exist although
    // there is no window. The list below goes by the window alone.
    for (bool built : {bool(s.lan_host), bool(s.cyrano_host), bool(s.brq2_host)}) EXPECT_EQ(built, c.emit);
    for (bool built : {bool(s.app), bool(s.update_gate), bool(s.pending_update), bool(s.shutdown),
                       bool(s.guard_answers), bool(s.strip_view), bool(s.tray), bool(s.installation)}) {
      EXPECT_EQ(built, c.window);
    }
    EXPECT_FALSE(s.updater) << "none configured";
    EXPECT_FALSE(s.single_instance || s.vault_lock || s.window_state) << "set-up's own";
  }
}

TEST(ProgramServices, LoopbackOnlyKeepsEveryHostOffTheNetwork) {
  testing::TempDir dir;
  // The flag is the sole difference between the two builds, since folder and emit are the same, so
  // differing results below come from loopback_only.
  const auto build = [&](bool loopback) {
    ProgramSurroundings around;
    around.emit = [](std::string_view, std::string) {};
    around.loopback_only = loopback;
    return build_program_services(dir.path(), false, std::move(around));
  };
  const ProgramServices open = build(false);
  EXPECT_EQ(open.lan_host->bind_address, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(open.cyrano_host->bind_address, (Ipv4{0, 0, 0, 0}));
  EXPECT_EQ(open.brq2_host->bind_address, (Ipv4{0, 0, 0, 0}));
  // An empty function here selects the real announcement; under loopback_only the same field has
  // to be filled, which line for line is the contrast checked below.
  EXPECT_FALSE(open.lan_host->advertise) << "the real announcement";

  const ProgramServices closed = build(true);
  EXPECT_EQ(closed.lan_host->bind_address, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(closed.cyrano_host->bind_address, (Ipv4{127, 0, 0, 1}));
  EXPECT_EQ(closed.brq2_host->bind_address, (Ipv4{127, 0, 0, 1}));
  ASSERT_TRUE(closed.lan_host->advertise);
  EXPECT_TRUE(closed.cyrano_host->lan_addresses().empty());
  EXPECT_TRUE(closed.brq2_host->lan_addresses().empty());
  // Unlike the LAN host's function, which is only checked for presence, this one is called, and it
  // has to report false.
  EXPECT_FALSE(closed.brq2_host->advertise(1883));
}

TEST(ProgramServices, HostsShareThePagesEventsAndTheWakeLocks) {
  testing::TempDir dir;
  // Shared with the emit closure, which holds its own reference, so the vector stays alive as long
  // as a copy of that closure does.
  auto events = std::make_shared<std::vector<std::string>>();
  ProgramSurroundings around;
  around.emit = [events](std::string_view event, std::string payload) {
    events->push_back(std::string(event) + " " + payload);
  };
  const ProgramServices s = build_program_services(dir.path(), false, std::move(around));
  // The hosts are called directly, with no server running. Three entries in call order in one
  // vector show that they all lead to the single emit given above.
  s.lan_host->emit("local-server-changed", "\"x\"");
  s.cyrano_host->emit("cyrano-status", "{}");
  s.brq2_host->emit("brq2-status", "{}");
  EXPECT_EQ(*events, (std::vector<std::string>{"local-server-changed \"x\"", "cyrano-status {}", "brq2-status {}"}));

  // Three different reasons, one through each host, add up to 3 only if the hosts share the
  // manager in s.wake_locks; a host with a manager of its own would leave the count lower.
  s.lan_host->set_wake_lock("local-server", true);
  s.cyrano_host->set_wake_lock("cyrano", true);
  s.brq2_host->set_wake_lock("brq2", true);
  EXPECT_EQ(s.wake_locks->held(), 3u);
}

TEST(ProgramServices, TheUpdateGateIsArmedForTheStartupTask) {
  testing::TempDir dir;
  testing::FakeApp app;
  ProgramSurroundings around;
  around.app = std::shared_ptr<AppHandle>(&app, [](AppHandle*) {});
  ProgramServices s = build_program_services(dir.path(), false, std::move(around));
  // Read before the skip as well, so that the firing seen afterwards can only come from
  // skip_update acting on the gate.
  EXPECT_FALSE(s.update_skipped.fired());
  ASSERT_TRUE(skip_update(*s.update_gate));
  EXPECT_TRUE(s.update_skipped.fired());
}

}  // namespace
}  // namespace vanto
