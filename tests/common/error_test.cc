/*
 * Checks that an error keeps its kind and text on the way from the failing function to the caller,
 * with a small digit parser as the source of both outcomes. text_only drops the kind and leaves a
 * std::expected with a plain string, and http_status_of maps the kind to a status code.
 */
#include "common/error.h"

#include <gtest/gtest.h>

#include <string>

namespace vanto {
namespace {

ErrorOr<int> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(fail(ErrorKind::invalid, std::string("Not a digit: ") + c));
  return c - '0';
}

TEST(Error, TextOnlyKeepsTheValueOrTheWholeText) {
  EXPECT_EQ(text_only(parse_digit('7')), 7);
  EXPECT_EQ(text_only(parse_digit('x')), std::unexpected(std::string("Not a digit: x")));
  using TextOnlyVoid = std::expected<void, std::string>;
  // The void form has no value to carry, so success is compared with an empty expected.
  EXPECT_EQ(text_only(ErrorOr<void>{}), TextOnlyVoid{});
  const ErrorOr<void> failed = std::unexpected(fail(ErrorKind::io, "Could not write"));
  EXPECT_EQ(text_only(failed), TextOnlyVoid(std::unexpected(std::string("Could not write"))));
}

TEST(Error, KindTravelsWithTheText) {
  const auto r = parse_digit('x');
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::invalid);
  EXPECT_EQ(r.error().text(), "Not a digit: x");
}

TEST(Error, EveryKindHasItsHttpStatus) {
  const std::pair<ErrorKind, int> cases[] = {
      {ErrorKind::invalid, 400},   {ErrorKind::not_found, 404},   {ErrorKind::conflict, 409},
      {ErrorKind::too_large, 413}, {ErrorKind::unavailable, 503}, {ErrorKind::io, 500},
  };
  for (const auto& [kind, status] : cases) EXPECT_EQ(http_status_of(kind), status) << static_cast<int>(kind);
}

}  // namespace
}  // namespace vanto
