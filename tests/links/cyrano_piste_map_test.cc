/*
 * Checks a bounded map from piste to sender address. Writing a key makes it the newest entry, and
 * a new key beyond the capacity drops the oldest, while looking one up changes nothing.
 */
#include "links/cyrano_piste_map.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(CyranoPisteMap, ForgetsThePisteHeardLeastRecentlyFirst) {
  CyranoPisteMap pistes(3);
  pistes["1"] = "10.0.0.1";
  pistes["2"] = "10.0.0.2";
  pistes["3"] = "10.0.0.3";
  pistes["1"] = "10.0.0.11";  // heard again, from another address: the newest, and no new piste
  EXPECT_EQ(pistes.size(), 3u);
  EXPECT_EQ(pistes.sender_of("2"), "10.0.0.2");  // looking is not hearing

  // From oldest to newest the order is now 2, 3, 1, so the fourth key pushes out 2 and the fifth
  // pushes out 3.
  pistes["4"] = "10.0.0.4";
  EXPECT_EQ(pistes.sender_of("2"), std::nullopt);
  pistes["5"] = "10.0.0.5";
  EXPECT_EQ(pistes.sender_of("3"), std::nullopt);
  EXPECT_EQ(pistes.sender_of("1"), "10.0.0.11");
  EXPECT_EQ(pistes.sender_of("4"), "10.0.0.4");
  EXPECT_EQ(pistes.sender_of("5"), "10.0.0.5");
  EXPECT_EQ(pistes.size(), 3u);
  EXPECT_EQ(pistes.sender_of(" 5 "), std::nullopt) << "exact text";

  pistes.clear();
  EXPECT_EQ(pistes.size(), 0u);
  EXPECT_EQ(pistes.sender_of("1"), std::nullopt);
  pistes["6"] = "10.0.0.6";
  EXPECT_EQ(pistes.sender_of("6"), "10.0.0.6");
  EXPECT_EQ(CyranoPisteMap().capacity(), kCyranoMaxPistes);
}

}  // namespace
}  // namespace vanto
