// One record of a competition's log, and its JSON forms.
//
// The vault stores, replays and exchanges entries without looking inside
// `value`, so the payload is held as canonical JSON text; what keys and
// values mean is the web application's business.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/decode.h"
#include "common/json/raw_json.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/json/writer.h"

namespace vanto {

struct Entry {
  std::string id;                     // the writing device, "/", a sequence number
  std::string key;                    // the register key the entry writes
  json::RawJson value;                // the payload, as its canonical text
  std::vector<std::string> replaces;  // ids of earlier entries this one replaces
  std::string at;                     // the creator's time text, never checked

  friend bool operator==(const Entry&, const Entry&) = default;
};
// Read from an object with the five keys (others are skipped, each of the
// five exactly once) or from an array of the five values in this order;
// every entry reader goes through this one. Written in this order.
VANTO_JSON_RECORD(Entry, (id, key, value, replaces, at))

// The compact text form: {"id":…,"key":…,"value":…,"replaces":[…],"at":…}
// with no white space.
std::string write_entry_json(const Entry& e);

// The JSON value form: an object, so its keys come out sorted
// (at, id, key, replaces, value).
json::Value entry_to_value(const Entry& e);
json::Value entries_to_value(const std::vector<Entry>& entries);

// From a JSON text (white space around it allowed); errors carry the
// position of the fault.
std::expected<Entry, std::string> entry_from_json_text(std::string_view text);
// The same using `doc` as scratch space, for text already known to be
// valid UTF-8 (the log replay checks each line itself).
std::expected<Entry, std::string> entry_from_valid_utf8_text(json::Document& doc, std::string_view text);
// From an already parsed value.
std::expected<Entry, std::string> entry_from_value(const json::Value& v);

}  // namespace vanto
