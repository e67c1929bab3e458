/*
 * Feeds manifest texts to read_update_manifest and checks the three results it can give: an
 * update, nothing newer, or an error text. It needs no network.
 */
#include "shell/update_manifest.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

constexpr std::string_view kOurs = "0.1.321";

TEST(UpdateCheckManifest, ReadingAndComparing) {
  struct Case {
    const char* manifest;
    std::string outcome;  // "update <v>", "none" or the error text
  };
  const std::string bad = "Could not check for updates: ";
  // Versions compare by number and not as text: 0.1.99 is older than 0.1.321 because 99 is less
  // than 321. A pre-release comes before its release, so 0.1.321-rc.9 is no update but
  // 0.1.322-rc.1 is, and build text after a plus sign does not count.
  const Case cases[] = {
      {R"({"version":"0.2.0","platforms":{}})", "update 0.2.0"},
      {R"({"version":"0.1.322-rc.1"})", "update 0.1.322-rc.1"},
      {R"({"version":"0.1.321"})", "none"},
      {R"({"version":"0.1.321+other.build"})", "none"},
      {R"({"version":"0.1.321-rc.9"})", "none"},
      {R"({"version":"0.1.99"})", "none"},
      {R"({"notes":"x"})", bad + "invalid update manifest: missing field `version`"},
      {R"({"version":2})", bad + "invalid update manifest: `version` is not a string"},
      {R"(["0.2.0"])", bad + "invalid update manifest: not a JSON object"},
      {R"({"version":"v0.2.0"})", bad + "invalid version `v0.2.0` in the update manifest"},
      {R"(<html>)", bad + "invalid update manifest: "},
  };
  for (const Case& c : cases) {
    UpdateCheck r = read_update_manifest(c.manifest, kOurs);
    std::string got = !r ? r.error() : *r ? "update " + (*r)->version : "none";
    // An expected text that ends in ": " is just the start, as the JSON parser words the rest.
    if (c.outcome.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.outcome)) << c.manifest << " gave " << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.manifest;
    }
  }
  // The rest of the manifest is kept for the install step.
  auto r =
      read_update_manifest(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", kOurs);
  ASSERT_TRUE(r && *r);
  const json::Value* platforms = (*r)->manifest.find("platforms");
  ASSERT_TRUE(platforms && platforms->find("linux-x86_64"));
  EXPECT_EQ(platforms->find("linux-x86_64")->find("signature")->as_string(), "s");

  // The app's own version must parse too; otherwise there is nothing to compare with.
  EXPECT_EQ(read_update_manifest(R"({"version":"1.0.0"})", "dev").error(), bad + "invalid application version `dev`");
}

}  // namespace
}  // namespace vanto
