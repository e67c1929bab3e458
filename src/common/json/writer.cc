/*
 * Produces JSON text by appending to a string, either compact or indented. A stack of open levels,
 * each with its count of items, decides where commas and line breaks go: array items get theirs
 * from before_value(), object members from key(), which then sets a flag so that the value after
 * it adds none. Value trees are written by recursion through the same calls a streaming caller
 * uses. The append functions at the end do the formatting of strings and numbers and know nothing
 * of levels.
 */
#include "common/json/writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vanto::json {

// Indents by two spaces for each level open at the time of the call, so it matters whether a level
// is pushed or popped before or after it.
void Writer::newline() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

// Has to run once before each value, since it also counts the array items.
void Writer::before_value() {
  // key() has already written the separator and counted the member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has nothing to be separated from.
  if (levels_.empty()) return;
  Level& level = levels_.back();
  assert(!level.object && "a value inside an object needs a key first");
  if (level.count++ > 0) out_ += ',';
  if (style_ == Style::pretty) newline();
}

void Writer::key(std::string_view k) {
  assert(!levels_.empty() && levels_.back().object && !after_key_);
  Level& level = levels_.back();
  if (level.count++ > 0) out_ += ',';
  if (style_ == Style::pretty) newline();
  append_string(out_, k);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::begin_object() {
  // Must precede the push: the separator belongs to the enclosing level, not to the one being
  // opened.
  before_value();
  out_ += '{';
  levels_.push_back({true, 0});
}

void Writer::end_object() {
  assert(!levels_.empty() && levels_.back().object && !after_key_);
  const std::size_t count = levels_.back().count;
  // Popping first makes newline() indent to the outer depth, lining the brace up with the line
  // that opened it. With no members the line break is skipped and the result is {}.
  levels_.pop_back();
  if (style_ == Style::pretty && count > 0) newline();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({false, 0});
}

void Writer::end_array() {
  assert(!levels_.empty() && !levels_.back().object);
  const std::size_t count = levels_.back().count;
  levels_.pop_back();
  if (style_ == Style::pretty && count > 0) newline();
  out_ += ']';
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t i) {
  before_value();
  append_integer(out_, i);
}

void Writer::unsigned_integer(std::uint64_t u) {
  before_value();
  append_unsigned(out_, u);
}

void Writer::number(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

// Appends the text unchecked and counts it as one value, so it must be exactly one complete JSON
// value. In pretty style it is not indented again.
void Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

void Writer::optional_string(const std::string* s) {
  if (s) {
    string(*s);
  } else {
    null();
  }
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      null();
      break;
    case Kind::boolean:
      boolean(v.as_bool());
      break;
    case Kind::int64:
      integer(v.as_int64());
      break;
    case Kind::uint64:
      unsigned_integer(v.as_uint64());
      break;
    case Kind::double_:
      number(v.as_double());
      break;
    case Kind::string:
      string(v.as_string());
      break;
    case Kind::array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      end_array();
      break;
    case Kind::object:
      begin_object();
      for (const auto& m : v.as_object()) {
        // The key has to come first: it sets the flag that lets the value through inside an
        // object.
        key(m.key());
        value(m.value());
      }
      end_object();
      break;
  }
}

void Writer::values(const std::vector<Value>& list) {
  begin_array();
  for (const Value& v : list) value(v);
  end_array();
}

std::string to_compact(const Value& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

std::string to_pretty(const Value& v) {
  std::string out;
  Writer(out, Style::pretty).value(v);
  return out;
}

std::string string_text(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

// Computes the length append_string() would produce, quotes included, without building the text.
// The two must agree on which bytes are escaped and how.
std::size_t string_text_size(std::string_view s) noexcept {
  std::size_t n = s.size() + 2;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
    n += short_form ? 1 : 5;
  }
  return n;
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up pass through unchanged, so UTF-8 input stays as it is and is not
    // validated. The unsigned cast above keeps them from comparing as negative.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes before this one and restarts the run behind it. For a"b, the a is
    // copied here, then the escape is added, and the b follows after the loop.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
        break;
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_integer(std::string& out, std::int64_t i) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run
  // out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void append_unsigned(std::string& out, std::uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

// Writes the shortest digits that read back as the same double, always with a decimal point or an
// exponent so that the text stays distinct from an integer.
void append_double(std::string& out, double d) {
  // JSON has no notation for infinities or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    // Both zeros compare equal to 0, so the sign has to be read from its bit.
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e+20".
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  // The copy supplies the terminating zero atoi needs. Parsing also drops the padding to_chars
  // adds, so e-07 ends up as e-7.
  const int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  // Plain notation covers exponents -5 to 15: 1e-5 becomes 0.00001, while 1e16 becomes 1e+16.
  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      // All digits lie before the point. For 100, digits is "1" and exp is 2, so two zeros and
      // ".0" are added. 1234.5, with five digits and exp 3, takes the other branch and splits
      // after the fourth.
      if (n <= exp + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exp + 1 - n), '0');
        out += ".0";
      } else {
        out.append(digits, 0, static_cast<std::size_t>(exp + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exp + 1));
      }
    } else {
      out += "0.";
      // For 0.00025, exp is -4 and digits is "25", so three zeros go in between.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exp < 0 ? "e-" : "e+";
  out += std::to_string(exp < 0 ? -exp : exp);
}

std::string double_text(double d) {
  std::string s;
  append_double(s, d);
  return s;
}

}  // namespace vanto::json
