/*
 * Reads a manager's answers while nothing is hosted, then installs a run by hand through
 * with_state() and reads the device count and the lookup by competition id again.
 */
#include "local_server/local_server_manager.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

struct SessionFlags {
  bool host = false;
  bool revoked = false;
};

Session session(SessionFlags flags) {
  Session s;
  s.isHost = flags.host;
  s.revoked = flags.revoked;
  return s;
}

TEST(LocalServerManager, CountsConnectedDevicesOfTheHostedCompetition) {
  LocalServerManager m;
  EXPECT_FALSE(m.is_running());
  EXPECT_EQ(m.count_connected_devices(), 0u);
  // Serials start at 1 and go up by one with each call, and no run has to exist for that.
  EXPECT_EQ(m.take_run_serial(), 1u);
  EXPECT_EQ(m.take_run_serial(), 2u);

  CompetitionState state;
  // Of these four sessions the two plain ones count, which gives the 2 expected below.
  state.sessions.sessions = {session({.host = true}), session({}), session({.revoked = true}), session({})};
  auto vault = std::make_shared<CompetitionVault>("c1", std::move(state));
  m.with_state([&](std::optional<RunningLocalServer>& running) {
    running = RunningLocalServer{};
    running->state = std::make_shared<LanServerState>();
    running->state->competitionId = "c1";
    running->state->vault = vault;
  });
  EXPECT_TRUE(m.is_running());
  EXPECT_EQ(m.count_connected_devices(), 2u) << "neither the host nor revoked sessions";
  EXPECT_NE(m.hosting("c1"), nullptr);
  EXPECT_EQ(m.hosting("c2"), nullptr);
}

}  // namespace
}  // namespace vanto
