// Reading the entry of a checksummed log line. Such a line was made by our
// own writer, so almost every one has the exact compact form
//   {"id":…,"key":…,"value":…,"replaces":[…],"at":…}
// with plain strings; those are read in one pass without building a
// document. Anything else goes through the JSON reader and the entry's own
// rules, and a line of the exact form would have the same outcome there.
#pragma once

#include <memory>
#include <string_view>

#include "common/json/document.h"
#include "vault/entry_list.h"

namespace vanto {

class LogLineReader {
 public:
  LogLineReader();
  ~LogLineReader();
  LogLineReader(const LogLineReader&) = delete;
  LogLineReader& operator=(const LogLineReader&) = delete;

  // Adds the entry of `body` (valid UTF-8, the JSON after the checksum) to
  // `out`; false when the body holds no entry. `doc` is scratch space.
  bool read(json::Document& doc, std::string_view body, EntryList& out) {
    return read_plain(body, out) || read_parsed(doc, body, out);
  }

  // The one-pass reader alone: false when the body is not of the exact
  // form with plain strings; then nothing is added, whether or not the
  // body holds an entry.
  bool read_plain(std::string_view body, EntryList& out);
  // The JSON reader alone: the entry's rules, the value taken as written
  // when the line is compact and canonicalised otherwise.
  bool read_parsed(json::Document& doc, std::string_view body, EntryList& out);

 private:
  struct Scratch;  // reused from line to line, so that it keeps its room
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace vanto
