/*
 * Reads JSON text into RawJson and checks that it is held in one canonical spelling: keys sorted
 * by bytes, the last of repeated keys kept, spaces dropped, numbers and escapes normalised.
 */
#include "common/json/raw_json.h"

#include <gtest/gtest.h>

namespace vanto::json {
namespace {

TEST(RawJson, ReadingProducesTheCanonicalText) {
  struct Case {
    const char* in;
    const char* canonical;
  };
  // In the third case Z sorts before z by byte value, and 1.50 loses its zero while 3e0 stays a
  // double as 3.0.
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({ "z" : [ 1.50, 3e0, -0, 1E16 ] , "Z" : "\u00e9\/" })", R"({"Z":"é/","z":[1.5,3.0,0,1e+16]})"},
      {R"({"o":{"y":null,"x":{"d":true,"c":false}},"a":[]})", R"({"a":[],"o":{"x":{"c":false,"d":true},"y":null}})"},
      {R"("\u001b\t")", R"("\u001b\t")"},
      {"18446744073709551615", "18446744073709551615"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    auto r = read_text<RawJson>(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(r->text(), c.canonical) << c.in;
    // The canonical text is the compact text of the same value.
    EXPECT_EQ(to_compact(r->to_value()), c.canonical) << c.in;
    EXPECT_EQ(*r, RawJson(r->to_value()));
  }
  EXPECT_TRUE(RawJson().is_null());
}

}  // namespace
}  // namespace vanto::json
