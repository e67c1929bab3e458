/*
 * Checks the atomic writer against a real temporary folder: which modes and backups it leaves,
 * what it refuses, and that a failed write spares the old file and leaves no temporary. The
 * helpers around it are tried the same way, from stale temporaries and bounded reading to
 * quarantine copies. Error texts are compared word for word, several of them the system's own.
 * Each fixture test has a TempDir of its own.
 */
#include "common/atomic_write.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::mode_of;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

// Runs with umask 0 so that the modes passed to the creating calls show.
class AtomicWrite : public ::testing::Test {
 protected:
  // The umask belongs to the process, so TearDown puts it back for later tests. Under a umask of
  // 022, a folder made with 0777 would show 0755.
  void SetUp() override { old_umask_ = ::umask(0); }
  void TearDown() override { ::umask(old_umask_); }
  TempDir dir_;
  mode_t old_umask_ = 0;
};

TEST_F(AtomicWrite, CreatesFoldersAndFilesWithTheirModes) {
  const auto target = dir_ / "a/b/meta.json";
  ASSERT_TRUE(write_file_atomically(target, "{}", {.private_file = true}));
  EXPECT_EQ(read_all(target), "{}");
  EXPECT_EQ(mode_of(target), 0600u);
  // private_file narrows the file alone; folders made on the way keep the full mode.
  EXPECT_EQ(mode_of(dir_ / "a/b"), 0777u);

  const auto shared = dir_ / "export.vanto";
  ASSERT_TRUE(write_file_atomically(shared, ""));
  EXPECT_EQ(read_all(shared), "");
  EXPECT_EQ(mode_of(shared), 0666u);
  // No temporary files stay behind.
  EXPECT_EQ(list_names(dir_.path()), (std::vector<std::string>{"a", "export.vanto"}));
}

TEST_F(AtomicWrite, RefusesPathsWithoutParentOrPlainName) {
  struct Case {
    std::filesystem::path path;
    const char* error;
  };
  // The empty path and the root give no parent to write into. ".." and a trailing slash (an empty
  // last part) name no file, and \xff is not valid UTF-8.
  const Case cases[] = {
      {"", "Missing parent directory"},     {"/", "Missing parent directory"},       {dir_ / "..", "Invalid file name"},
      {dir_ / "sub/", "Invalid file name"}, {dir_ / "bad\xff", "Invalid file name"},
  };
  for (const Case& c : cases) {
    auto r = write_file_atomically(c.path, "x", {.private_file = true});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST_F(AtomicWrite, BackupHoldsTheContentsBeforeEachWrite) {
  const auto target = dir_ / "sync.json";
  ASSERT_TRUE(write_file_atomically(target, "one", {.keep_backup = true, .private_file = true}));
  // Nothing was there to keep before the first write; after "two" the backup holds "one", after
  // "three" it holds "two".
  EXPECT_FALSE(std::filesystem::exists(bak_path(target)));
  ASSERT_TRUE(write_file_atomically(target, "two", {.keep_backup = true, .private_file = true}));
  EXPECT_EQ(read_all(bak_path(target)), "one");
  ASSERT_TRUE(write_file_atomically(target, "three", {.keep_backup = true, .private_file = true}));
  EXPECT_EQ(read_all(target), "three");
  EXPECT_EQ(read_all(bak_path(target)), "two");
  EXPECT_EQ(mode_of(bak_path(target)), 0600u);
  EXPECT_EQ(list_names(dir_.path()), (std::vector<std::string>{"sync.json", "sync.json.bak"}));
}

TEST_F(AtomicWrite, UnreadableOldFileKeepsTheOldBackup) {
  const auto target = dir_ / "config.json";
  write_all(bak_path(target), "old backup");
  // A dangling link cannot be read, yet the rename replaces it.
  std::filesystem::create_symlink(dir_ / "missing", target);
  // With no old contents to copy, the backup step leaves the .bak file as it is and the write
  // still succeeds.
  ASSERT_TRUE(write_file_atomically(target, "new", {.keep_backup = true, .private_file = true}));
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(read_all(bak_path(target)), "old backup");
}

TEST_F(AtomicWrite, FailedRenameRetriesThenRemovesTheTemporary) {
  const auto target = dir_ / "state.json";
  std::filesystem::create_directories(target / "inside");  // a folder cannot be replaced by a file
  const auto start = std::chrono::steady_clock::now();
  auto r = write_file_atomically(target, "x", {.private_file = true});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory");
  // A write that gave up at the first refusal would return far sooner, so the elapsed time shows
  // the pauses between tries.
  EXPECT_GE(elapsed, std::chrono::milliseconds(90));
  EXPECT_EQ(list_names(dir_.path()), (std::vector<std::string>{"state.json"}));
}

TEST_F(AtomicWrite, FailedWriteLeavesThePreviousFile) {
  const auto target = dir_ / "meta.json";
  ASSERT_TRUE(write_file_atomically(target, "good", {.keep_backup = true, .private_file = true}));
  // The parent exists as a file: nothing can be created below it.
  auto r = write_file_atomically(target / "x", "bad", {.keep_backup = true, .private_file = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(read_all(target), "good");
}

// The hook takes 4 bytes of any longer piece and otherwise reports a full disk. If each call
// offers all that is left, 24 calls take 96 of the 100 bytes and the 25th, offered 4, fails.
TEST_F(AtomicWrite, AFailedWriteRemovesItsTemporary) {
  // A disk that fills up midway: the partial temporary must not keep the space.
  fileio::set_write_hook_for_testing([](int, std::size_t len) -> long { return len > 4 ? 4 : -ENOSPC; });
  auto r = write_file_atomically(dir_ / "snapshot.vanto", std::string(100, 'x'), {.private_file = true});
  // Taken out before the assertions: ASSERT_FALSE leaves the test on failure, and the hook would
  // stay for later tests.
  fileio::set_write_hook_for_testing(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No space left on device");
  EXPECT_TRUE(list_names(dir_.path()).empty());
}

TEST_F(AtomicWrite, StaleTemporariesOfItsOwnNamingAreRemovedAndNothingElse) {
  struct Case {
    const char* name;
    bool ours;
  };
  // A match needs a leading dot, a name, ".tmp.", digits, a dash and eight lower-case hex digits;
  // a refused row lacks at least one of these.
  const Case cases[] = {
      {".log.ndjson.tmp.1700000000000-0123abcd", true},
      {".meta.json.bak.tmp.0-ffffffff", true},
      {".log.ndjson.tmp.1700000000000-0123ABCD", false},  // upper case is not ours
      {".log.ndjson.tmp.1700000000000-0123abc", false},
      {".log.ndjson.tmp.-0123abcd", false},
      {"log.ndjson.tmp.1700000000000-0123abcd", false},  // no leading dot
      {".tmp.1-0123abcd", false},
      {"meta.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_write_temporary_name(c.name), c.ours);
    write_all(dir_ / c.name, "x");
  }
  // Both names fit the pattern, but a folder and a link are not regular files, so the count stays
  // at the two rows marked true.
  std::filesystem::create_directory(dir_ / ".folder.tmp.1-0123abcd");
  std::filesystem::create_symlink(dir_ / "meta.json", dir_ / ".link.tmp.1-0123abcd");
  EXPECT_EQ(remove_stale_write_temporaries(dir_.path()), 2u);
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir_ / c.name), !c.ours) << c.name;
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".folder.tmp.1-0123abcd"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ".link.tmp.1-0123abcd"));
}

TEST_F(AtomicWrite, NewFoldersAreCreatedBelowWhatExists) {
  EXPECT_TRUE(fileio::create_directories(dir_ / "a/b/c"));
  EXPECT_TRUE(fileio::create_directories(dir_ / "a/b/c"));  // already there
  EXPECT_EQ(mode_of(dir_ / "a/b/c"), 0777u);
  write_all(dir_ / "file", "x");
  EXPECT_EQ(fileio::create_directories(dir_ / "file/d").error(), "Not a directory");
  EXPECT_EQ(fileio::create_directories(dir_ / "file").error(), "Not a directory");
}

TEST(ReadFile, ReadsOnlyRegularFilesAndAtMostItsLimit) {
  TempDir dir;
  write_all(dir / "file", "12345678");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
  // the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    fileio::ReadOptions options;
    std::string expected;  // the contents, or the error after "error: "
  };
  // A limit equal to the size, 8, still reads the file; 7 refuses it instead of returning a cut
  // text. The default options follow the link.
  const Case cases[] = {
      {"file", {}, "12345678"},
      {"file", {.max_bytes = 8}, "12345678"},
      {"file", {.max_bytes = 7}, "error: File exceeds the read limit"},
      {"link", {}, "12345678"},
      {"link", {.follow_links = false}, "error: Not a regular file"},
      {"fifo", {}, "error: Not a regular file"},  // and never waited on
      {"folder", {}, "error: Is a directory"},
      {"missing", {}, "error: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fileio::read_file(dir / c.name, c.options);
    EXPECT_EQ(r ? *r : "error: " + r.error(), c.expected);
  }
}

TEST(UniqueSuffix, MillisecondsDashEightHexDigits) {
  const std::string a = unique_suffix();
  const std::string b = unique_suffix();
  EXPECT_TRUE(std::regex_match(a, std::regex("[1-9][0-9]*-[0-9a-f]{8}"))) << a;
  // Both calls may fall in the same millisecond, so the hex part has to tell the names apart.
  EXPECT_NE(a, b);
  EXPECT_EQ(bak_path("/x/meta.json"), std::filesystem::path("/x/meta.json.bak"));
}

TEST_F(AtomicWrite, QuarantineCopyNamesAndMode) {
  struct Case {
    const char* source;
    const char* label;
    const char* pattern;
  };
  // The extension starts at the last dot, so "archive.tar.gz" keeps ".gz" and "ends." keeps its
  // bare dot. A name with no dot or only a leading one has none and gets ".raw".
  const Case cases[] = {
      {"log.ndjson", "log", "log-corrupt-[0-9]+-[0-9a-f]{8}\\.ndjson"},
      {"data", "sync", "sync-corrupt-[0-9]+-[0-9a-f]{8}\\.raw"},
      {".hidden", "meta", "meta-corrupt-[0-9]+-[0-9a-f]{8}\\.raw"},
      {"archive.tar.gz", "x", "x-corrupt-[0-9]+-[0-9a-f]{8}\\.gz"},
      {"ends.", "y", "y-corrupt-[0-9]+-[0-9a-f]{8}\\."},
  };
  for (const Case& c : cases) {
    const auto source = dir_ / c.source;
    write_all(source, "damaged");
    ::chmod(source.c_str(), 0644);
    auto copy = quarantine_copy(source, dir_ / "q", c.label);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_TRUE(std::regex_match(copy->filename().string(), std::regex(c.pattern))) << copy->filename();
    EXPECT_EQ(copy->parent_path(), dir_ / "q");
    EXPECT_EQ(read_all(*copy), "damaged");
    // The copy is private although the source is 0644 and the umask is 0.
    EXPECT_EQ(mode_of(*copy), 0600u);
    EXPECT_EQ(read_all(source), "damaged");
    EXPECT_EQ(mode_of(source), 0644u);
  }
  EXPECT_FALSE(quarantine_copy(dir_ / "absent", dir_ / "q", "z"));
}

TEST_F(AtomicWrite, PrettyCacheFile) {
  const auto target = dir_ / "cache.json";
  ASSERT_TRUE(write_json_pretty_atomically(target, {{"k", "v\n"}}));
  // The line feed in the value is escaped, and none ends the file.
  EXPECT_EQ(read_all(target), "{\n  \"k\": \"v\\n\"\n}");
  ASSERT_TRUE(write_json_pretty_atomically(target, {}));
  EXPECT_EQ(read_all(target), "{}");
  EXPECT_EQ(read_all(bak_path(target)), "{\n  \"k\": \"v\\n\"\n}");
}

}  // namespace
}  // namespace vanto
