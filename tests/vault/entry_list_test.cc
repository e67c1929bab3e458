#include "vault/entry_list.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

Entry entry(int n) { return Entry{"d/" + std::to_string(n), "k", json::RawJson(), {}, "t"}; }

TEST(EntryList, KeepsOrderAndAddressesAcrossGrowthAndAdoption) {
  EntryList list;
  std::vector<const Entry*> addresses;
  for (int i = 0; i < 1000; ++i) {
    list.push_back(entry(i));
    addresses.push_back(&list.back());
  }
  std::vector<Entry> chunk;
  chunk.reserve(10);
  for (int i = 1000; i < 1005; ++i) chunk.push_back(entry(i));
  const Entry* adopted = chunk.data();
  list.adopt(std::move(chunk));
  list.adopt({});
  for (int i = 1005; i < 3000; ++i) list.push_back(entry(i));

  ASSERT_EQ(list.size(), 3000u);
  EXPECT_EQ(&list[1000], adopted) << "adopted entries are not moved";
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(&list[static_cast<std::size_t>(i)], addresses[static_cast<std::size_t>(i)]);
  int n = 0;
  for (const Entry& e : list) EXPECT_EQ(e.id, "d/" + std::to_string(n++));
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(list.at(2999)->id, "d/2999");
  EXPECT_EQ(list.at(1002)->id, "d/1002");
  EXPECT_EQ(list.at(3000), list.end());
  EXPECT_EQ(list.to_vector().size(), 3000u);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

}  // namespace
}  // namespace vanto
