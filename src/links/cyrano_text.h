// The text side of Cyrano datagrams: the link carries bytes as ISO-8859-1
// (each byte is the character with the same code) and finds the piste in
// the fourth "|"-separated field. Pure functions, no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.h"

namespace vanto {

// The bytes as ISO-8859-1 text, written as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// UTF-8 text as ISO-8859-1 bytes: a character below 256 becomes its code,
// any other one "?" (one byte per character). Invalid UTF-8 sequences
// become "?" as well.
std::string utf8_to_latin1(std::string_view text);

// The piste named by a datagram (raw bytes): the field between the third
// and the fourth "|" (or the end), trimmed of tab, line feed, vertical tab,
// form feed, carriage return, space, 0x85 and 0xA0, as UTF-8 text. Nothing
// when there are fewer than three "|" or the trimmed field is empty.
std::optional<std::string> cyrano_piste_field(std::string_view bytes);

// The payload of the page's `cyrano` event.
struct CyranoPacket {
  std::string piste;  // the trimmed piste field
  std::string text;   // the whole datagram as text
};
void write_json(json::Writer& w, const CyranoPacket& p);  // {"piste","text"}

}  // namespace vanto
