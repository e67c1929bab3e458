/*
 * Checks two steps around the data folder: making a private folder inside a shared temporary
 * directory, and writing a marker that tells the next run how the last one ended. Both work on
 * real files, and a refused folder comes back as error text.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/app.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

TEST(DataFolderFallback, PrivateAndRefusedWhenItCouldBeSomeoneElses) {
  testing::TempDir tmp;
  auto dir = private_temp_data_dir(tmp.path());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, tmp / "vanto-desktop");
  EXPECT_EQ(testing::mode_of(*dir), 0700u);
  EXPECT_TRUE(private_temp_data_dir(tmp.path())) << "an existing folder of ours is fine";

  testing::TempDir other;
  std::filesystem::create_directories(other / "elsewhere");
  std::filesystem::create_symlink(other / "elsewhere", other / "vanto-desktop");
  auto linked = private_temp_data_dir(other.path());
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("symbolic link"), std::string::npos);

  // Changing a folder's owner takes root, so for other users this case is skipped and the test
  // still passes.
  if (::geteuid() == 0) {
    testing::TempDir foreign;
    std::filesystem::create_directories(foreign / "vanto-desktop");
    ASSERT_EQ(::chown((foreign / "vanto-desktop").c_str(), 65534, 65534), 0);
    auto theirs = private_temp_data_dir(foreign.path());
    ASSERT_FALSE(theirs);
    EXPECT_NE(theirs.error().find("another user"), std::string::npos);
  }
}

TEST(CrashMarker, TellsWhetherTheLastRunEndedCleanly) {
  testing::TempDir dir;
  EXPECT_FALSE(write_crash_marker(dir.path()));
  const std::string first = testing::read_all(dir / "running.lock");
  EXPECT_NE(first.find(R"({"pid":)" + std::to_string(::getpid()) + R"(,"startedAt":")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"(","version":")"), std::string::npos);
  EXPECT_EQ(first.back(), '}');
  // Nothing removed the first marker, so the second call finds it and returns true; the result
  // describes the state before the write.
  EXPECT_TRUE(write_crash_marker(dir.path())) << "a marker left behind means the last run did not end cleanly";
}

}  // namespace
}  // namespace vanto
