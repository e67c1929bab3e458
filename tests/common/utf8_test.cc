/*
 * Checks that broken UTF-8 is repaired with replacement characters and that Unicode white space is
 * trimmed from both ends of a text.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(Utf8, RepairReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  // U+FFFD encoded in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain é ✓ 😀", "plain é ✓ 😀"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xe2\x82x", r + "x"},
      {"\xed\xa0\x80", r + r + r},          // a surrogate: each byte
      {"\xc0\xaf", r + r},                  // overlong
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xf0\x9f\x98", r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::repair(c.in), c.out) << c.in;
    // Repair leaves valid text unchanged, so a case is valid exactly when its input equals its
    // output.
    EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(utf8::trim_whitespace(" \t\r\n x y \xC2\xA0\xE3\x80\x80"), "x y");
  // U+2028, the line separator. The literal is split because a following "a" would be read as
  // another digit of the hex escape.
  EXPECT_EQ(utf8::trim_whitespace("\xE2\x80\xA8"
                                  "a"),
            "a");
  EXPECT_EQ(utf8::trim_whitespace("   "), "");
  EXPECT_EQ(utf8::trim_whitespace("é"), "é");
  EXPECT_EQ(utf8::trim_whitespace("\xE2\x80\x8B"
                                  "a"),
            "\xE2\x80\x8B"
            "a");  // zero width space is no white space
}

}  // namespace
}  // namespace vanto
