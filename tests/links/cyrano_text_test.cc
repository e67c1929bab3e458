/*
 * Checks the text side of Cyrano: picking the piste out of a bar-separated datagram, converting
 * between Latin-1 and UTF-8 both ways, and writing a packet as JSON. The piste field goes through
 * trimming and conversion together, so its cases also cover Latin-1 blanks and accents.
 */
#include "links/cyrano_text.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"

namespace vanto {
namespace {

TEST(CyranoText, PisteIsTheTrimmedFourthField) {
  struct Case {
    std::string datagram;
    std::optional<std::string> piste;
  };
  const Case cases[] = {
      {"|EFP1|INFO| 3 |12:00|", "3"},
      {"|||3", "3"},                                   // up to the end
      {"a|b|c|\t\r\n\v\f\x85\xA0 7b \xA0|x|y", "7b"},  // every blank trimmed
      {"|EFP1|INFO|caf\xE9|", "caf\xC3\xA9"},          // Latin-1 into UTF-8
      {"|EFP1|INFO| 3  4 |", "3  4"},                  // inner blanks kept
      {"|EFP1|INFO", std::nullopt},                    // two bars
      {"|EFP1|INFO|", std::nullopt},                   // empty field
      {"|EFP1|INFO| \t\xA0|5|", std::nullopt},         // blank field
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cyrano_piste_field(c.datagram), c.piste) << c.datagram;
}

TEST(CyranoText, EveryLatin1ByteSurvivesTheRoundTrip) {
  std::string bytes;
  for (int b = 0x20; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  const std::string text = latin1_to_utf8(bytes);
  // The 96 values from 0x20 to 0x7F take one byte each and the 128 from 0x80 to 0xFF take two, 352
  // in all.
  EXPECT_EQ(text.size(), 0x60 + 2 * 0x80u) << "one UTF-8 byte below 0x80, two above";
  EXPECT_EQ(text.substr(text.size() - 4), "\xC3\xBE\xC3\xBF");
  EXPECT_EQ(utf8_to_latin1(text), bytes);
}

TEST(CyranoText, CharactersBeyondLatin1BecomeOneQuestionMarkEach) {
  EXPECT_EQ(utf8_to_latin1("\xC3\xA9"), "\xE9");
  // The literal is split because a hex escape takes in every hex digit after it: joined, the 2
  // would become part of \xAC.
  EXPECT_EQ(utf8_to_latin1("1\xE2\x82\xAC"
                           "2"),
            "1?2");                                    // U+20AC
  EXPECT_EQ(utf8_to_latin1("\xF0\x9F\xA4\xBA"), "?");  // U+1F93A, four bytes
  EXPECT_EQ(utf8_to_latin1("a\xFFz"), "a?z");          // not UTF-8
  EXPECT_EQ(utf8_to_latin1(""), "");
}

TEST(CyranoText, PacketIsPisteThenText) {
  EXPECT_EQ(json::record_text(CyranoPacket{"3", "|EFP1|INFO| 3 |\"q\""}),
            R"({"piste":"3","text":"|EFP1|INFO| 3 |\"q\""})");
}

}  // namespace
}  // namespace vanto
