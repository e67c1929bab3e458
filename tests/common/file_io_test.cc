#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::TempDir;

// The append path opens the log with O_NOATIME and takes its size from the
// open's own check, so both must come through.
TEST(OpenOwnFile, ReportsTheFileItOpenedAndLeavesTheAccessTimeWhenAsked) {
  TempDir dir;
  const auto path = dir / "log.ndjson";
  testing::write_all(path, "hello");
  // An access time older than the change: relatime would move it on a read.
  const timespec times[2] = {{1, 0}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  struct stat st {};
  auto file = fileio::open_own_file(path, O_RDWR | O_APPEND | O_NOATIME, 0600, &st);
  ASSERT_TRUE(file) << file.error();
  struct stat by_path {};
  ASSERT_EQ(::stat(path.c_str(), &by_path), 0);
  EXPECT_EQ(st.st_ino, by_path.st_ino);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);

  char last = 0;
  ASSERT_EQ(::pread(file->fd(), &last, 1, st.st_size - 1), 1);
  EXPECT_EQ(last, 'o');
  ASSERT_EQ(::stat(path.c_str(), &by_path), 0);
  EXPECT_EQ(by_path.st_atim.tv_sec, 1);
}

}  // namespace
}  // namespace vanto
