/*
 * Pins down how the desktop config is parsed, printed and saved. The first test feeds JSON text to
 * the reader and checks the resulting struct or the error text. The second fixes the exact printed
 * layout and reads it back to an equal value. The last goes through real files in a temporary
 * folder: two saves, a damaged file recovered from the backup, and a save that cannot succeed.
 */
#include "vault/vault_config.h"

#include <gtest/gtest.h>

#include "common/state_file.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::mode_of;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

TEST(VaultConfigFile, ReadingDefaultsAndRefusals) {
  struct Case {
    const char* text;
    VaultConfigFile expected;
  };
  // A missing key gives the default, null gives an empty optional, and unknown keys such as
  // `theme` and `x` are ignored. The server entry may also be an array, read by position as
  // competitionId, hostAccount, port.
  const Case accepted[] = {
      {"{}", {}},
      {R"({"tournamentLock": true})", {std::nullopt, true, std::nullopt}},
      {R"({"mirrorDir":null,"tournamentLock":false,"activeLocalServer":null,"theme":"dark"})", {}},
      {R"({"activeLocalServer":{"port":0,"hostAccount":"","competitionId":"c1","x":1},"mirrorDir":"/media/usb"})",
       {"/media/usb", false, ActiveLocalServerConfig{"c1", "", 0}}},
      {R"({"activeLocalServer":["c1","acct",65535]})",
       {std::nullopt, false, ActiveLocalServerConfig{"c1", "acct", 65535}}},
  };
  for (const Case& c : accepted) {
    auto v = json::read_text<VaultConfigFile>(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
  struct Refused {
    const char* text;
    const char* error_part;
  };
  // Null is accepted for the two optional fields but not for the lock flag. A server entry has no
  // default port, and 65536 is one past the largest u16.
  const Refused refused[] = {
      {R"({"tournamentLock":null})", "expected a boolean"},
      {R"({"mirrorDir":5})", "expected a string"},
      {R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"a"}})", "missing field `port`"},
      {R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"a","port":65536}})", "expected u16"},
      {R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"a","port":-1}})", "expected u16"},
      {R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"a","port":"80"}})", "expected u16"},
      {R"({"activeLocalServer":true})", "invalid type"},
      {R"({"tournamentLock":true,"tournamentLock":false})", "duplicate field `tournamentLock`"},
      {R"({}])", "trailing characters"},
  };
  for (const Refused& c : refused) {
    auto v = json::read_text<VaultConfigFile>(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().find(c.error_part), std::string::npos) << c.text << ": " << v.error();
  }
}

TEST(VaultConfigFile, FileTextRoundTrips) {
  // Empty values are printed as null, not left out, and the text ends without a newline.
  EXPECT_EQ(vault_config_text({}),
            "{\n  \"mirrorDir\": null,\n  \"tournamentLock\": false,\n  \"activeLocalServer\": null\n}");
  const char* full = R"({
  "mirrorDir": "/media/usb/vanto",
  "tournamentLock": true,
  "activeLocalServer": {
    "competitionId": "c1",
    "hostAccount": "acct",
    "port": 65535
  }
})";
  const VaultConfigFile c{"/media/usb/vanto", true, ActiveLocalServerConfig{"c1", "acct", 65535}};
  EXPECT_EQ(vault_config_text(c), full);
  auto back = json::read_text<VaultConfigFile>(full);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(VaultConfigFile, WriterKeepsABackupAndPrefixesItsErrors) {
  TempDir dir;
  const VaultConfigFile first{std::nullopt, true, std::nullopt};
  const VaultConfigFile second{std::nullopt, false, ActiveLocalServerConfig{"c1", "acct", 0}};
  ASSERT_TRUE(write_vault_config(dir.path(), first));
  // The second save is what creates the backup checked below: it replaces `first`, whose text must
  // survive in the .bak file.
  ASSERT_TRUE(write_vault_config(dir.path(), second));
  EXPECT_EQ(read_all(dir / "config.json"), vault_config_text(second));
  EXPECT_EQ(read_all(dir / "config.json.bak"), vault_config_text(first));
  EXPECT_EQ(mode_of(dir / "config.json"), 0600u);

  // This is well-formed JSON that lacks `port`, so recovery must also start when the fields don't
  // fit, not just on broken syntax.
  write_all(dir / "config.json", R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"acct"}})");
  auto r = read_state_file<VaultConfigFile>(dir / "config.json", dir / "_quarantine", {});
  EXPECT_TRUE(r.from_backup);
  EXPECT_EQ(r.value, first);
  const auto q = list_names(dir / "_quarantine");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].starts_with("config-corrupt-") && q[0].ends_with(".json")) << q[0];

  // A plain file stands where the folder should be, so nothing can be created beneath it.
  write_all(dir / "not-a-folder", "x");
  auto failed = write_vault_config(dir / "not-a-folder", first);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not save desktop config: ")) << failed.error();
  // Being longer than the prefix shows that a cause follows it.
  EXPECT_GT(failed.error().size(), std::string_view("Could not save desktop config: ").size());
}

}  // namespace
}  // namespace vanto
