// A JSON value kept as its canonical compact text: object keys sorted by
// their bytes with each key once, no white space, strings and numbers by
// the writer's rules (see writer.h).
//
// Payloads that the program stores and passes on without looking inside
// (the values of log entries) are held this way: a text is several times
// smaller than a tree, and the log lines, archives and checksums that
// carry it are written by copying the text.
#pragma once

#include <string>
#include <string_view>

#include "common/json/decode.h"
#include "common/json/document.h"
#include "common/json/value.h"
#include "common/json/writer.h"

namespace vanto::json {

class RawJson {
 public:
  RawJson() : text_("null") {}
  explicit RawJson(const Value& v) : text_(to_compact(v)) {}

  // Text already in canonical form, e.g. produced by write_canonical.
  static RawJson from_canonical(std::string text) {
    RawJson r;
    r.text_ = std::move(text);
    return r;
  }

  std::string_view text() const noexcept { return text_; }
  bool is_null() const noexcept { return text_ == "null"; }
  Value to_value() const;  // parses the text

  friend bool operator==(const RawJson&, const RawJson&) = default;

 private:
  std::string text_;
};

// Appends the canonical text of the value at `n`; for a repeated key the
// last value counts.
void write_canonical(std::string& out, Node n);

// Reads any value as its canonical text.
Status read_json(Node n, RawJson& out);

}  // namespace vanto::json
