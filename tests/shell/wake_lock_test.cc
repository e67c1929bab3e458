/*
 * Checks which calls on WakeLockManager leave a "wakelock_updated" diagnostic record. The tests
 * drive a manager of their own, then read the records back through the fixture and compare count
 * or text, which pins the field order and the level too.
 */
#include "shell/wake_lock.h"

#include <gtest/gtest.h>

#include "support/vault_fixture.h"

namespace vanto {
namespace {

class WakeLock : public testing::VaultTest {
 protected:
  std::vector<std::string> records() {
    std::vector<std::string> out;
    // Drops whatever precedes the fields, so the comparisons do not depend on it. A record without
    // that key would make substr throw.
    for (const std::string& r : diag_records("wakelock_updated")) out.push_back(r.substr(r.find("\"fields\":")));
    return out;
  }
};

TEST_F(WakeLock, OnlyChangesLeaveARecord) {
  WakeLockManager m;
  m.set_wake_lock("local-server", true);
  m.set_wake_lock("local-server", true);
  m.set_wake_lock("cyrano", true);
  m.set_wake_lock("Cyrano", false);  // another reason: never held
  m.set_wake_lock("cyrano", false);
  m.set_wake_lock("local-server", false);
  m.set_wake_lock("local-server", false);
  EXPECT_EQ(records(), (std::vector<std::string>{
                           R"("fields":{"holding":true,"reasons":1},"level":"info"})",
                           R"("fields":{"holding":true,"reasons":2},"level":"info"})",
                           R"("fields":{"holding":true,"reasons":1},"level":"info"})",
                           R"("fields":{"holding":false,"reasons":0},"level":"info"})",
                       }));
}

TEST_F(WakeLock, ReleasingAllWritesNothing) {
  WakeLockManager m;
  m.set_wake_lock("brq2", true);
  m.set_wake_lock("cyrano", true);
  m.release_all_wake_locks();
  EXPECT_EQ(m.held(), 0u);
  EXPECT_EQ(records().size(), 2u);
  // Both reasons were forgotten by the release, so this counts as the first again: reasons is 1,
  // not 3.
  m.set_wake_lock("brq2", true);
  EXPECT_EQ(records().back(), R"("fields":{"holding":true,"reasons":1},"level":"info"})");
}

}  // namespace
}  // namespace vanto
