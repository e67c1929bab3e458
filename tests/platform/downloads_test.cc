// Where a page's download lands: a plain name in the folder, never outside
// it, and a free variant when the name is taken.
#include "platform/downloads.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vanto {
namespace {

TEST(Downloads, ASuggestedNameIsReducedToAPlainFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"results.csv", "results.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"line\nbreak\x01.csv", "linebreak.csv"},
      {"  .hidden. ", "hidden"},
      {"..", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, plain] : cases) EXPECT_EQ(plain_download_name(suggested), plain) << suggested;
}

TEST(Downloads, ATakenNameGetsTheFirstFreeNumber) {
  testing::TempDir dir;
  EXPECT_EQ(free_download_path(dir.path(), "senior-mens-epee.dt-audit.txt"), dir / "senior-mens-epee.dt-audit.txt");
  testing::write_all(dir / "senior-mens-epee.dt-audit.txt", "a");
  testing::write_all(dir / "senior-mens-epee (1).dt-audit.txt", "b");
  EXPECT_EQ(free_download_path(dir.path(), "senior-mens-epee.dt-audit.txt"), dir / "senior-mens-epee (2).dt-audit.txt");
  testing::write_all(dir / "notes", "c");
  EXPECT_EQ(free_download_path(dir.path(), "notes"), dir / "notes (1)");
}

}  // namespace
}  // namespace vanto
