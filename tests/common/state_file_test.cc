/*
 * Checks how a JSON state file is read when it or its backup is absent or damaged, and the helpers
 * that measure nesting and derive labels. Each read case gets a fresh temporary directory, writes
 * up to two files there, calls read_state_file and then compares the value, the backup flag and
 * the contents of the quarantine directory.
 */
#include "common/state_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::TempDir;
using testing::write_all;

using Map = std::unordered_map<std::string, std::string>;

// One starting state on disk and the outcome expected from it.
struct StateFileCase {
  const char* name;
  const char* file;    // nullptr: absent
  const char* backup;  // nullptr: absent
  Map expected;
  bool from_backup;
  // Follows the main file alone: present but unreadable gives true, absent gives false. A damaged
  // backup adds no second entry, as "both damaged" shows.
  bool quarantined;
};

TEST(ReadStateFile, FallsBackFromFileToBackupToDefault) {
  const Map fallback{{"default", "yes"}};
  const StateFileCase cases[] = {
      {"good file", R"({"a":"1"})", "{", Map{{"a", "1"}}, false, false},
      {"lone brace, good backup", "{", R"({"b":"2"})", Map{{"b", "2"}}, true, true},
      {"missing, good backup", nullptr, R"({"b":"2"})", Map{{"b", "2"}}, true, false},
      {"missing, no backup", nullptr, nullptr, fallback, false, false},
      {"both damaged", "[", "{", fallback, false, true},
      {"wrong type, no backup", R"({"a":1})", nullptr, fallback, false, true},
      {"trailing text", R"({"a":"1"} x)", nullptr, fallback, false, true},
      {"repeated key: last wins", R"({"a":"1","a":"2"})", nullptr, Map{{"a", "2"}}, false, false},
  };
  for (const StateFileCase& c : cases) {
    TempDir dir;
    const auto path = dir / "cache.json";
    if (c.file) write_all(path, c.file);
    if (c.backup) write_all(bak_path(path), c.backup);
    auto r = read_state_file<Map>(path, dir / "_quarantine", fallback);
    EXPECT_EQ(r.value, c.expected) << c.name;
    EXPECT_EQ(r.from_backup, c.from_backup) << c.name;
    const auto q = list_names(dir / "_quarantine");
    EXPECT_EQ(q.size(), c.quarantined ? 1u : 0u) << c.name;
    // The size check above does not stop the test, so q may still be empty here and q[0] must be
    // guarded.
    if (c.quarantined && !q.empty()) {
      EXPECT_TRUE(q[0].starts_with("cache-corrupt-") && q[0].ends_with(".json")) << q[0];
      EXPECT_EQ(testing::read_all(path), c.file) << "the damaged file stays in place";
    }
  }
}

TEST(JsonNestingDepth, CountsContainersOutsideStrings) {
  // Brackets inside strings do not count, and an escaped quote does not end a string, so the
  // fourth text has depth 1. Siblings do not add up: "[[],[[]]]" is 3 deep along its second
  // element.
  const std::pair<const char*, std::size_t> cases[] = {
      {"1", 0}, {"[]", 1}, {R"({"a":[{}]})", 3}, {R"(["[[[", "\"[["])", 1}, {"[[],[[]]]", 3}, {"", 0},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(json_nesting_depth(text), depth) << text;
  // 120 levels is the last accepted depth and 121 the first refused.
  EXPECT_TRUE(check_state_file_depth(std::string(120, '[') + std::string(120, ']')));
  EXPECT_EQ(check_state_file_depth(std::string(121, '[') + std::string(121, ']')).error(),
            "the document nests deeper than 120 levels");
}

TEST(ReadStateFile, Labels) {
  // The label is the file name without its last extension. A leading dot starts no extension, and
  // a name that is ".." or not valid UTF-8 gives "state".
  EXPECT_EQ(state_file_label("/x/meta.json"), "meta");
  EXPECT_EQ(state_file_label("/x/a.b.c"), "a.b");
  EXPECT_EQ(state_file_label("/x/.hidden"), ".hidden");
  EXPECT_EQ(state_file_label("/x/noext"), "noext");
  EXPECT_EQ(state_file_label("/x/.."), "state");
  EXPECT_EQ(state_file_label("/x/\xff.json"), "state");
}

}  // namespace
}  // namespace vanto
