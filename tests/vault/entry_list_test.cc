/*
 * Checks the container for log entries: it returns what was put in and in the same order, entries
 * keep their place in memory while the list changes around them, and the JSON made from it matches
 * the plain writer's. Entries go in as Entry and are read back as views, so comparing the
 * id.data() pointers shows whether the text was moved. Expected JSON is built from the original
 * entries with json::Writer, not spelled out.
 */
#include "vault/entry_list.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"

namespace vanto {
namespace {

Entry entry(int n) { return Entry{"d/" + std::to_string(n), "k", json::RawJson(), {}, "t"}; }

TEST(EntryList, KeepsOrderAndPlacesAcrossGrowthAppendAndErase) {
  EntryList list;
  std::vector<const char*> places;
  for (int i = 0; i < 1000; ++i) {
    list.push_back(entry(i));
    // The pointers are only compared later on, never read through.
    places.push_back(list.back().id.data());
  }
  EntryList other;
  for (int i = 1000; i < 1005; ++i) other.push_back(entry(i));
  // Taken before the list is moved from, to show that append takes over the storage instead of
  // copying the text.
  const char* appended = other[0].id.data();
  list.append(std::move(other));
  list.append(EntryList{});
  for (int i = 1005; i < 3000; ++i) list.push_back(entry(i));

  ASSERT_EQ(list.size(), 3000u);
  EXPECT_EQ(list[1000].id.data(), appended) << "appended entries are not moved";
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(list[static_cast<std::size_t>(i)].id.data(), places[static_cast<std::size_t>(i)]);
  int n = 0;
  for (const EntryView e : list) EXPECT_EQ(e.id, "d/" + std::to_string(n++));
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(list.at(2999)->id, "d/2999");
  EXPECT_EQ(list.at(1002)->id, "d/1002");
  // An index equal to the size gives end() rather than an error.
  EXPECT_EQ(list.at(3000), list.end());
  EXPECT_EQ(list.to_vector().size(), 3000u);

  std::vector<std::uint8_t> marked(list.size(), 0);
  // Marks the even positions 0 to 2998. Of 3000 entries 1500 remain, from d/1 to d/2999.
  for (std::size_t i = 0; i < marked.size(); i += 2) marked[i] = 1;
  list.erase_marked(marked);
  ASSERT_EQ(list.size(), 1500u);
  EXPECT_EQ(list[0].id, "d/1");
  EXPECT_EQ(list[0].id.data(), places[1]) << "the kept entries stay where they were";
  EXPECT_EQ(list.back().id, "d/2999");

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(EntryList, StoresEveryPartAsGivenAndWritesTheEntrysText) {
  // Covers multi-byte text, escapes, an empty string among the replaces, an entry with nothing in
  // it and a value of more than 300000 bytes.
  const std::vector<Entry> entries = {
      Entry{"dév/1",
            "event/é\"1\\k",
            json::RawJson::from_canonical(R"({"a":[1,2.5,"\n"],"b":null})"),
            {"x/1", "", "ÿ/3"},
            "2026-03-14T09:26:53Z"},
      Entry{"", "", json::RawJson(), {}, ""},
      Entry{"big/1", "k", json::RawJson::from_canonical('"' + std::string(300000, 'z') + '"'), {"a"}, "t"},
  };
  EntryList list;
  for (const Entry& e : entries) list.push_back(e);
  ASSERT_EQ(list.to_vector(), entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string ours, want;
    json::Writer a(ours), b(want);
    write_json(a, list[i]);
    write_json(b, entries[i]);
    EXPECT_EQ(ours, want);
    EXPECT_EQ(list[i].id_hash, EntryIdSet::hash_of(entries[i].id));
    EXPECT_TRUE(list[i].replaces == entries[i].replaces);
  }
  EXPECT_TRUE(list[1].value.is_null());
}

// Every way of splitting the work writes the text the plain writer
// writes, escapes and all.
TEST(EntryList, ArrayTextIsTheSameOnAnyNumberOfThreads) {
  EntryList list;
  std::string want;
  {
    json::Writer w(want);
    w.begin_array();
    w.end_array();
  }
  for (std::size_t threads : {1u, 3u}) EXPECT_EQ(entries_array_text(list, threads), want);

  // The NUL is added separately because a string built from a literal stops at the first one. The
  // substr calls below take at most 13 bytes, ending at the slash, so they never cut the two-byte
  // é in half.
  const std::string odd = std::string("q\"b\\s\x01\x1f\n\r\t\b\f/é") + '\0';
  std::vector<Entry> entries;
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> replaces;
    for (int r = 0; r < i % 4; ++r) replaces.push_back(odd.substr(0, static_cast<std::size_t>(r * 3)));
    entries.push_back(Entry{"d/" + std::to_string(i) + odd.substr(0, static_cast<std::size_t>(i % 14)),
                            i % 3 ? "k" : odd, json::RawJson::from_canonical(i % 2 ? "[1,\"x\"]" : "null"),
                            std::move(replaces), i % 5 ? odd : ""});
  }
  for (const Entry& e : entries) list.push_back(e);
  want.clear();
  {
    json::Writer w(want);
    w.begin_array();
    for (const Entry& e : entries) write_json(w, e);
    w.end_array();
  }
  // 500 entries do not divide evenly by 7, 500 threads leave one entry each, and 900 are more than
  // there are entries.
  for (std::size_t threads : {1u, 2u, 7u, 500u, 900u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(entries_array_text(list, threads), want);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string one;
    json::Writer w(one);
    write_json(w, list[i]);
    ASSERT_EQ(entry_text_size(list[i]), one.size()) << i;
  }
}

}  // namespace
}  // namespace vanto
