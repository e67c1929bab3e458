// JSON text output, compact or pretty.
//
// Strings and numbers follow one rule everywhere (log lines, archives and
// their checksum text, state files, command replies):
// - strings escape only the quotation mark, the backslash and the control
//   characters below 0x20 (\b \f \n \r \t, the rest as \u00xx in lower-case
//   hex); everything else, the slash and non-ASCII included, is written as
//   its UTF-8 bytes;
// - integers in decimal; doubles as the shortest digits that read back as
//   the same double, in plain notation when the decimal exponent is within
//   -5..15 (always with a fraction: 1.0, 0.25) and as d.ddde+N otherwise
//   (1e+16, 2.5e-6). Non-finite doubles, which JSON cannot carry, are
//   written as null.
//
// Pretty text indents by two spaces, puts ": " after keys and every member
// or element on its own line, writes empty containers as {} and [], and
// ends without a line feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace vanto::json {

enum class Style { compact, pretty };

// Streams tokens into a string. Callers produce a well-formed sequence
// (keys only directly inside objects, each key followed by one value);
// records use it to write their fields in declaration order.
class Writer {
 public:
  // `out` must outlive the writer; text is appended to it.
  explicit Writer(std::string& out, Style style = Style::compact) : out_(out), style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  void number(double d);
  void string(std::string_view s);
  void value(const Value& v);
  void values(const std::vector<Value>& list);  // as an array
  // A value given as JSON text, copied as it is (canonical text, say).
  void raw(std::string_view json_text);

  // A member with a string, or null when `s` is null.
  void optional_string(const std::string* s);
  void optional_string(const std::optional<std::string>& s) { optional_string(s ? &*s : nullptr); }

 private:
  struct Level {
    bool object;
    std::size_t count;
  };
  void before_value();
  void newline();

  std::string& out_;
  Style style_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

// The text of a record that has a write_json(Writer&, const T&), compact
// unless asked otherwise.
template <class T>
std::string record_text(const T& record, Style style = Style::compact) {
  std::string out;
  Writer w(out, style);
  write_json(w, record);
  return out;
}

void append_string(std::string& out, std::string_view s);  // quoted and escaped
// The length of what append_string appends for `s`.
std::size_t string_text_size(std::string_view s) noexcept;
std::string string_text(std::string_view s);  // the same, as a text of its own
void append_double(std::string& out, double d);
void append_integer(std::string& out, std::int64_t i);
void append_unsigned(std::string& out, std::uint64_t u);
// The double as text by the rule above, without quoting (for messages).
std::string double_text(double d);

}  // namespace vanto::json
