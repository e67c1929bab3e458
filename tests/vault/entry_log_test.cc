/*
 * Exercises a log of entries on real files in temporary folders: how a line is built from a
 * checksum and a JSON text, how appends skip known ids, how a replay repairs damage and how a
 * rewrite replaces the file. Appending updates an in-memory state and a file together, so the
 * tests compare ids in memory with bytes on disk. Expected file contents are built with the same
 * formatter the log uses, so the format and zlib tests are what ties those bytes to fixed values.
 */
#include "vault/entry_log.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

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

// The key, the empty replaces list and the time are fixed, so two entries made here differ in id
// and value alone.
Entry entry(std::string id, json::Value value = json::Value(1)) {
  return Entry{std::move(id), "event/e1/k", json::RawJson(value), {}, "2026-03-14T09:26:53Z"};
}

std::string line(const std::string& id) { return format_log_line(entry(id)); }

// Copies each id into a string of its own, so the result can be compared with a plain list and
// does not depend on the log afterwards.
std::vector<std::string> ids_of(const EntryLogState& log) {
  std::vector<std::string> ids;
  for (const EntryView e : log.entries()) ids.push_back(std::string(e.id));
  return ids;
}

TEST(EntryLog, LineFormat) {
  // This is the standard check value of CRC-32, so it pins the polynomial, the bit order and the
  // lower-case digits independently of zlib.
  EXPECT_EQ(crc32_hex("123456789"), "cbf43926");
  EXPECT_EQ(crc32_hex(""), "00000000");
  const Entry e{"a", "k", json::RawJson(json::Value(1)), {}, "t"};
  const std::string json = R"({"id":"a","key":"k","value":1,"replaces":[],"at":"t"})";
  // The checksum covers the JSON alone; the tab and the line feed stay outside it. That is why a
  // line that lost its line feed can still be verified.
  EXPECT_EQ(format_log_line(e), crc32_hex(json) + "\t" + json + "\n");
}

// Every length around the two ways the checksum is taken (below 64 bytes,
// then each multiple of 16 after it), every alignment, and a long run.
TEST(EntryLog, LineChecksumsAgreeWithZlibAtEveryLengthAndAlignment) {
  std::string bytes(3 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, so the bytes are the same on each run and a failing
    // offset and length can be reproduced.
    x = x * 1103515245u + 12345u;
    // Takes bits 23 to 30. The low bits of such a generator repeat after short periods and would
    // make poor test data.
    c = static_cast<char>(x >> 23);
  }
  auto zlib_hex = [](std::string_view s) {
    // Calling crc32_z with a null buffer returns zlib's starting value, which the outer call then
    // carries over the data.
    const auto crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), s.size());
    // Eight hex digits and the terminating null.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
    return std::string(hex);
  };
  const std::string_view all(bytes);
  // Offsets 0 to 15 cover each position within a 16-byte block, whatever the buffer's own
  // alignment, and 16 comes round to the first again.
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (std::size_t length = 0; length < 600; ++length) {
      const std::string_view s = all.substr(offset, length);
      ASSERT_EQ(crc32_hex(s), zlib_hex(s)) << "offset " << offset << " length " << length;
    }
  }
  // The long run starts three bytes in, so it begins off the buffer's own alignment and its
  // length, 3145725, is no multiple of 16.
  EXPECT_EQ(crc32_hex(all.substr(3)), zlib_hex(all.substr(3)));
}

TEST(EntryLog, AppendAddsOnlyNewIdsAndSyncsThemToTheFile) {
  TempDir dir;
  const auto folder = dir / "c1";
  EntryLogState log;
  // The third entry repeats d/1 with another value inside the same batch, so duplicates have to be
  // found among the new entries as well as against the log. Two of the three are added.
  auto n = append_log_entries(folder, log, {entry("d/1"), entry("d/2"), entry("d/1", json::Value(2))});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
  // d/2 is already in the log and the second d/3 repeats the first, which leaves one new entry.
  n = append_log_entries(folder, log, {entry("d/2"), entry("d/3"), entry("d/3")});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(ids_of(log), (std::vector<std::string>{"d/1", "d/2", "d/3"}));
  EXPECT_TRUE(log.contains("d/3"));
  EXPECT_EQ(log.entries()[0].value.text(), "1");  // the first occurrence in a batch wins
  EXPECT_EQ(read_all(folder / "log.ndjson"), line("d/1") + line("d/2") + line("d/3"));
  // Read and write for the owner and nothing for anyone else.
  EXPECT_EQ(mode_of(folder / "log.ndjson"), 0600u);
}

TEST(EntryLog, AppendWithNothingNewLeavesTheDiskAlone) {
  TempDir dir;
  EntryLogState log;
  auto n = append_log_entries(dir / "c1", log, {});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  // An empty batch returns before the folder is made, so asking for nothing leaves no trace on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "c1"));

  ASSERT_TRUE(append_log_entries(dir / "c1", log, {entry("d/1")}));
  const auto before = std::filesystem::last_write_time(dir / "c1/log.ndjson");
  n = append_log_entries(dir / "c1", log, {entry("d/1")});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  // A batch of known ids must not touch the file either; an unchanged modification time shows that
  // nothing was written to it.
  EXPECT_EQ(std::filesystem::last_write_time(dir / "c1/log.ndjson"), before);
}

TEST(EntryLog, AppendErrorsAreTheSystemsText) {
  TempDir dir;
  write_all(dir / "c1", "a file where the folder should be");
  EntryLogState log;
  auto n = append_log_entries(dir / "c1", log, {entry("d/1")});
  ASSERT_FALSE(n);
  EXPECT_FALSE(n.error().empty());
  // The entry must not stay in memory when it could not reach the disk. Otherwise a later append
  // would take its id for known and skip it for good.
  EXPECT_TRUE(log.entries().empty());
}

// Lets 100 bytes through, then fails every write with EIO.
long fail_after_100_bytes(int, std::size_t len) {
  static std::size_t budget = 100;
  if (budget == 0) return -EIO;
  // The call that meets the limit is cut short instead of refused, so the writer has to go on
  // after a partial write before it sees the error.
  const std::size_t allowed = std::min(budget, len);
  budget -= allowed;
  return static_cast<long>(allowed);
}

TEST(EntryLog, FailedAppendCutsTheFileBackAndCanBeRetried) {
  TempDir dir;
  const auto folder = dir / "c1";
  EntryLogState log;
  ASSERT_TRUE(append_log_entries(folder, log, {entry("d/1")}));
  const std::string before = read_all(folder / "log.ndjson");

  fileio::set_write_hook_for_testing(&fail_after_100_bytes);
  // Three lines make 279 bytes. The 100 let through cover all of d/2 and 7 bytes of d/3, so the
  // file would hold both a whole line and a fragment if it were not cut back.
  auto failed = append_log_entries(folder, log, {entry("d/2"), entry("d/3"), entry("d/4")});
  // The hook is global, so it is taken out before the first assertion: a failing ASSERT leaves the
  // test at once and would leave the hook in place for the tests that follow.
  fileio::set_write_hook_for_testing(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error");
  EXPECT_EQ(read_all(folder / "log.ndjson"), before) << "no fragment of the failed batch";
  EXPECT_EQ(ids_of(log), std::vector<std::string>{"d/1"});
  EXPECT_FALSE(log.contains("d/2"));

  // The same batch counts as three new entries, which shows that the failed attempt left none of
  // its ids behind in memory.
  auto retried = append_log_entries(folder, log, {entry("d/2"), entry("d/3"), entry("d/4")});
  ASSERT_TRUE(retried);
  EXPECT_EQ(*retried, 3u);
  // Reading the file afresh checks the disk itself, where a leftover fragment would show up as a
  // bad line.
  auto replayed = replay_log_file(folder / "log.ndjson", folder / "quarantine");
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->bad_lines, 0u);
  EXPECT_EQ(ids_of(replayed->log), (std::vector<std::string>{"d/1", "d/2", "d/3", "d/4"}));
}

TEST(EntryLog, AppendAfterALastLineWithoutItsLineFeedKeepsBoth) {
  TempDir dir;
  const auto folder = dir / "c1";
  std::string first = line("d/1");
  // Drops just the line feed. The entry and its checksum are complete, so the replay has to accept
  // the line instead of treating it as torn.
  first.pop_back();
  write_all(folder / "log.ndjson", first);
  auto opened = replay_log_file(folder / "log.ndjson", folder / "quarantine");
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->bad_lines, 0u);

  // The append has to supply the missing line feed first. Without it d/1 and d/2 would run
  // together on one line, and neither could be read back.
  ASSERT_TRUE(append_log_entries(folder, opened->log, {entry("d/2")}));
  EXPECT_EQ(read_all(folder / "log.ndjson"), line("d/1") + line("d/2"));
  auto replayed = replay_log_file(folder / "log.ndjson", folder / "quarantine");
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->bad_lines, 0u);
  EXPECT_EQ(ids_of(replayed->log), (std::vector<std::string>{"d/1", "d/2"}));
}

// One damaged or unusual file and what the replay should make of it. The rewritten flag tells a
// file written anew from one that was left alone or merely cut shorter.
struct ReplayCase {
  const char* name;
  std::string file;
  std::vector<std::string> ids;
  std::uint64_t bad;
  bool rewritten;
  std::string after;  // the file once the replay is done
};

TEST(EntryLog, ReplayRepairsDamage) {
  const std::string a = line("d/1"), b = line("d/2"), c = line("d/3");
  // A bare JSON line with no checksum or tab before it is still read as an entry.
  const std::string legacy = write_entry_json(entry("d/2")) + "\n";
  std::string upper = b;
  // The first eight bytes are the checksum digits; upper case changes their spelling but not their
  // value.
  for (std::size_t i = 0; i < 8; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  std::string wrong_sum = b;
  // Swaps the first digit for another valid one, so the line keeps its shape and fails on the
  // comparison alone.
  wrong_sum[0] = wrong_sum[0] == '0' ? '1' : '0';
  std::string not_hex = b;
  not_hex[7] = 'g';
  // Half of 93 bytes is 46: the checksum, the tab and 37 bytes of JSON.
  const std::string torn = b.substr(0, b.size() / 2);

  // One bad line at the end, even with blank lines after it, is cut off. A good line after the
  // damage, or a second bad line, leads to a rewrite. Blank lines, CRLF endings and repeated ids
  // are no damage, so those files keep their exact bytes. The UTF-8 case replaces byte 30, inside
  // the key, and leaves the length as it was.
  const ReplayCase cases[] = {
      {"clean", a + b, {"d/1", "d/2"}, 0, false, a + b},
      {"torn tail", a + torn, {"d/1"}, 1, false, a},
      {"torn tail with its line feed", a + torn + "\n", {"d/1"}, 1, false, a},
      {"bad line amid good ones", a + wrong_sum + c, {"d/1", "d/3"}, 1, true, a + c},
      {"two bad lines at the end", a + torn + "\n" + torn + "\n", {"d/1"}, 2, true, a},
      {"bad line then blank lines", a + torn + "\n\n  \n", {"d/1"}, 1, false, a},
      {"legacy line without checksum", a + legacy, {"d/1", "d/2"}, 0, false, a + legacy},
      {"upper-case checksum", a + upper, {"d/1", "d/2"}, 0, false, a + upper},
      {"checksum prefix that does not match", wrong_sum, {}, 1, false, ""},
      {"eighth byte not hex", a + not_hex + c, {"d/1", "d/3"}, 1, true, a + c},
      {"duplicate id: the first stays", a + line("d/1") + b, {"d/1", "d/2"}, 0, false, a + line("d/1") + b},
      {"blank and CRLF lines",
       "\n\r\n" + a.substr(0, a.size() - 1) + "\r\n \t\n" + b,
       {"d/1", "d/2"},
       0,
       false,
       "\n\r\n" + a.substr(0, a.size() - 1) + "\r\n \t\n" + b},
      {"only blank lines", "\n\n\n", {}, 0, false, "\n\n\n"},
      {"invalid UTF-8 breaks the checksum",
       a + b.substr(0, 30) + "\xff" + b.substr(31) + c,
       {"d/1", "d/3"},
       1,
       true,
       a + c},
  };
  for (const ReplayCase& rc : cases) {
    // A fresh folder for each case, so the quarantine can hold no copy but its own.
    TempDir dir;
    const auto path = dir / "log.ndjson";
    write_all(path, rc.file);
    auto r = replay_log_file(path, dir / "quarantine");
    ASSERT_TRUE(r) << rc.name << ": " << r.error();
    EXPECT_EQ(ids_of(r->log), rc.ids) << rc.name;
    for (const std::string& id : rc.ids) EXPECT_TRUE(r->log.contains(id)) << rc.name << " " << id;
    EXPECT_EQ(r->bad_lines, rc.bad) << rc.name;
    EXPECT_EQ(r->rewritten, rc.rewritten) << rc.name;
    EXPECT_EQ(read_all(path), rc.after) << rc.name;
    const auto q = list_names(dir / "quarantine");
    if (rc.bad == 0) {
      EXPECT_TRUE(q.empty()) << rc.name;
    } else {
      ASSERT_EQ(q.size(), 1u) << rc.name;
      EXPECT_TRUE(q[0].starts_with("log-corrupt-") && q[0].ends_with(".ndjson")) << q[0];
      EXPECT_EQ(read_all(dir / "quarantine" / q[0]), rc.file) << rc.name << ": the copy holds the damaged file";
    }
  }
}

// Logs of many megabytes are read by several threads in stretches; repeats
// and damage across stretch boundaries must come out as in a single pass.
TEST(EntryLog, LargeReplayMatchesTheSequentialRules) {
  constexpr int kEntries = 100000;  // about 18 MB
  std::string file;
  std::vector<std::string> expected;
  for (int i = 0; i < kEntries; ++i) {
    const std::string id = "d/" + std::to_string(i);
    file += format_log_line(entry(id, json::Object{{"pad", std::string(100, 'x')}, {"i", i}}));
    expected.push_back(id);
    // This repeat has the value 1 while the first d/7 has an object, so the value checked further
    // down tells which of the two was kept.
    if (i == kEntries / 2) file += line("d/7");  // a repeat far from the first
    // Two good entries still follow the damage, so cutting the tail would lose them and the file
    // has to be rewritten.
    if (i == kEntries - 3) file += "0bad\n";     // damage near the end
  }
  TempDir dir;
  const auto path = dir / "log.ndjson";
  write_all(path, file);
  auto r = replay_log_file(path, dir / "quarantine");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->bad_lines, 1u);
  EXPECT_TRUE(r->rewritten);
  ASSERT_EQ(ids_of(r->log), expected);
  // The members come back sorted, i before pad, though the object was built the other way round.
  EXPECT_EQ(r->log.entries()[7].value.text(), R"({"i":7,"pad":")" + std::string(100, 'x') + "\"}");

  // Reopened, the rewritten file is clean; a torn tail is then cut back.
  const std::string clean = read_all(path);
  // Forty bytes of a line with no line feed, as an interrupted append would leave them.
  write_all(path, clean + line("d/x").substr(0, 40));
  r = replay_log_file(path, dir / "quarantine");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bad_lines, 1u);
  EXPECT_FALSE(r->rewritten);
  EXPECT_EQ(r->log.size(), expected.size());
  EXPECT_EQ(read_all(path), clean);
}

// A missing log is reported and not read as an empty one, so a caller that may meet a new folder
// has to allow for it.
TEST(EntryLog, ReplayOfAMissingFileIsAnError) {
  TempDir dir;
  auto r = replay_log_file(dir / "log.ndjson", dir / "quarantine");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(EntryLog, RewriteReplacesTheWholeFile) {
  TempDir dir;
  const auto path = dir / "log.ndjson";
  write_all(path, "junk\n");
  ASSERT_TRUE(rewrite_log_file(path, {entry("x/1"), entry("x/2")}));
  EXPECT_EQ(read_all(path), line("x/1") + line("x/2"));
  // An empty list still writes the file, leaving it at zero bytes instead of removing it.
  ASSERT_TRUE(rewrite_log_file(path, std::vector<Entry>{}));
  EXPECT_EQ(read_all(path), "");
  // Nothing else may remain in the folder, such as a temporary file used on the way.
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"log.ndjson"});
}

}  // namespace
}  // namespace vanto
