/*
 * Checks the value tree on its own: how numbers compare across kinds, how strings and containers
 * copy and move, and how objects stay sorted. Objects are compared as compact text, which makes
 * the key order visible.
 */
#include "common/json/value.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"

namespace vanto::json {
namespace {

TEST(JsonValue, KeepsNumberKindsApart) {
  EXPECT_EQ(Value(3).kind(), Kind::int64);
  EXPECT_EQ(Value(3u).kind(), Kind::uint64);
  EXPECT_EQ(Value(3.0).kind(), Kind::double_);
  EXPECT_EQ(Value(3), Value(3u));
  // As 64-bit patterns these two are equal, so the comparison must take the sign into account.
  EXPECT_FALSE(Value(-1) == Value(18446744073709551615u));
  EXPECT_FALSE(Value(3) == Value(3.0));
  EXPECT_EQ(to_compact(Value(3)), "3");
  EXPECT_EQ(to_compact(Value(3.0)), "3.0");
}

TEST(JsonValue, StringsInlineAndOnTheHeap) {
  // The last string needs its length of 10 given, or the literal would end at the NUL after three
  // characters.
  for (std::string s : {std::string(), std::string(14, 'a'), std::string(15, 'b'), std::string(1000, 'c'),
                        std::string("nul\0inside", 10)}) {
    Value v(s);
    EXPECT_EQ(v.as_string(), s);
    Value copy = v;
    Value moved = std::move(v);
    EXPECT_EQ(copy.as_string(), s);
    EXPECT_EQ(moved.as_string(), s);
    EXPECT_TRUE(v.is_null());  // NOLINT(bugprone-use-after-move): moved-from is null
  }
}

TEST(JsonValue, ObjectsSortByKeyBytesAndKeepOneOfEachKey) {
  // Of the two a members the later value, 5, is kept. The first byte of é is above the ASCII
  // range, so it sorts after z.
  Object o = Object::from_members({{"é", 1}, {"z", 2}, {"a", 3}, {"Z", 4}, {"a", 5}, {"ab", 6}});
  EXPECT_EQ(to_compact(Value(o)), R"({"Z":4,"a":5,"ab":6,"z":2,"é":1})");
  o["b"] = true;
  o.insert_or_assign("a", nullptr);
  EXPECT_TRUE(o.erase("z"));
  EXPECT_FALSE(o.erase("missing"));
  EXPECT_EQ(to_compact(Value(o)), R"({"Z":4,"a":null,"ab":6,"b":true,"é":1})");
  ASSERT_NE(o.find("ab"), nullptr);
  EXPECT_EQ(*o.find("ab"), Value(6));
  EXPECT_EQ(o.find("A"), nullptr);
}

TEST(JsonValue, DeepCopiesAreIndependent) {
  Value a(Object{{"list", Array{1, "two", Object{{"k", 3.5}}}}});
  Value b = a;
  // A shallow copy would let this append show up in a as well.
  b.as_object()["list"].as_array().push_back(4);
  EXPECT_EQ(to_compact(a), R"({"list":[1,"two",{"k":3.5}]})");
  EXPECT_EQ(to_compact(b), R"({"list":[1,"two",{"k":3.5},4]})");
  EXPECT_FALSE(a == b);
  b.as_object()["list"].as_array().pop_back();
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vanto::json
