/*
 * Parses JSON text into two flat buffers: a list of tokens and one string holding the contents of
 * the keys and strings. Boost's basic_parser drives DocumentBuilder, which appends a token for
 * each key, scalar and container begin or end; emit writes the same layout from a Value tree, so a
 * Node can read either. Tokens keep no text position: locate finds one later by parsing the text
 * again with TokenCounter, whose count must stay in step with DocumentBuilder's tokens. Each parse
 * or assign clears the buffers first, so a Node taken earlier no longer matches.
 */
#include "common/json/document.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>

#include "common/json/writer.h"

namespace vanto::json {
namespace {

namespace bj = boost::json;

// Depth and UTF-8 checking are fixed when a parser is made, which is why Document keeps one parser
// for each of the two modes.
bj::parse_options parse_options(bool check_utf8 = true) {
  bj::parse_options opt;
  opt.max_depth = kMaxDepth;
  opt.allow_invalid_utf8 = !check_utf8;
  return opt;
}

// Reads a JSON number text as a correctly rounded double. Boost's own
// conversion may be one unit in the last place off, which would break the
// rule that a number writes back as the digits it was read from.
std::expected<double, std::string> exact_double(std::string_view text) {
  double d = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto r = std::from_chars(first, last, d);
  // from_chars gives the same code for too large and too small, so the sign of the written
  // exponent decides: 1e400 fails, 1e-400 becomes 0.0 and -1e-400 becomes -0.0.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as zero of the same sign.
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && text.substr(e + 1).starts_with('-');
    if (!tiny) return std::unexpected("number out of range");
    return text.starts_with('-') ? -0.0 : 0.0;
  }
  if (r.ec != std::errc() || r.ptr != last) return std::unexpected("invalid number");
  return d;
}

std::string boost_error_text(const bj::error_code& ec) {
  if (ec == bj::error::extra_data) return "trailing characters";
  if (ec == bj::error::incomplete) return "EOF while parsing a value";
  if (ec == bj::error::too_deep) return "recursion limit exceeded";
  if (ec == bj::error::exponent_overflow) return "number out of range";
  return ec.message();
}

// Reads the first four characters as hexadecimal, in either case: 00e9 gives 233. -1 stands for
// too short or not hexadecimal, and lies below every range the caller tests.
int hex4(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = s[static_cast<std::size_t>(i)];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

// The text with every escaped UTF-16 surrogate that has no partner written
// as "\ufffd" instead (the same length, so positions stay true), or
// nothing when it has none. A page's text cut inside an emoji gives such an
// escape; the parser would refuse the whole document for it.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  std::optional<std::string> out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a one-character escape
      continue;
    }
    const int unit = hex4(text.substr(i + 2));
    if (unit < 0) continue;  // malformed: the parser reports it
    bool lone = false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool paired = i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                          hex4(text.substr(i + 8)) >= 0xDC00 && hex4(text.substr(i + 8)) <= 0xDFFF;
      if (paired) {
        i += 11;
        continue;
      }
      lone = true;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      lone = true;
    }
    if (lone) {
      // The copy is made at the first replacement; scanning goes on in the original, whose offsets
      // match because the lengths are equal.
      if (!out) out.emplace(text);
      out->replace(i, 6, "\\ufffd");
    }
    i += 5;
  }
  return out;
}

}  // namespace

// Builds a Document from basic_parser events.
class DocumentBuilder {
 public:
  // Sizes go into tokens as 32-bit numbers, so the parser is told to refuse anything longer rather
  // than let a count or length be cut short.
  static constexpr std::size_t max_array_size = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::uint32_t>::max();

  explicit DocumentBuilder(Document* doc) : doc_(doc) {}
  // The builder is reused between parses. The pointer is set each time because a moved Document
  // takes its parser along, still aimed at the old object.
  void start(Document* doc) {
    doc_ = doc;
    open_.clear();
    number_.clear();
    number_error.clear();
    in_string_ = false;
  }

  // Set when a number event failed on our side (its message).
  std::string number_error;

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_object_begin(bj::error_code&) { return open(TokenKind::begin_object); }
  bool on_object_end(std::size_t n, bj::error_code&) { return close(TokenKind::end_object, n); }
  bool on_array_begin(bj::error_code&) { return open(TokenKind::begin_array); }
  bool on_array_end(std::size_t n, bj::error_code&) { return close(TokenKind::end_array, n); }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) { return part(s); }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) { return finish_string(TokenKind::key, s); }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) { return part(s); }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) { return finish_string(TokenKind::string, s); }

  // A number's text can come in pieces; on_double needs all of it, while the integer events use
  // the parser's value and just empty the buffer.
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
    number_.clear();
    return push(TokenKind::int64, 0, std::bit_cast<std::uint64_t>(i));
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    number_.clear();
    return push(TokenKind::uint64, 0, u);
  }
  bool on_double(double, bj::string_view s, bj::error_code& ec) {
    number_.append(s.data(), s.size());
    auto d = exact_double(number_);
    number_.clear();
    if (!d) {
      // parse_with prefers this message to the text for ec, so "invalid number" is not shown as a
      // range error.
      number_error = d.error();
      ec = bj::error::exponent_overflow;  // any error stops the parser
      return false;
    }
    return push(TokenKind::double_, 0, std::bit_cast<std::uint64_t>(*d));
  }
  bool on_bool(bool b, bj::error_code&) { return push(b ? TokenKind::true_ : TokenKind::false_, 0, 0); }
  bool on_null(bj::error_code&) { return push(TokenKind::null, 0, 0); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  bool push(TokenKind k, std::uint32_t size, std::uint64_t payload) {
    doc_->tokens_.push_back(Token{k, size, payload});
    return true;
  }
  // open_ remembers where each container began, so that close can fill in the count, which is
  // known only at the end.
  bool open(TokenKind k) {
    open_.push_back(static_cast<std::uint32_t>(doc_->tokens_.size()));
    return push(k, 0, 0);
  }
  // Links both ends: the begin token gets the element count and the index of its end token, the
  // end token the index of its begin. [1,2] gives begin_array (size 2, payload 3), two int64
  // tokens and end_array (payload 0). t must not be used after the push, which may move the
  // tokens.
  bool close(TokenKind k, std::size_t n) {
    const std::uint32_t begin = open_.back();
    open_.pop_back();
    Token& t = doc_->tokens_[begin];
    t.size = static_cast<std::uint32_t>(n);
    t.payload = doc_->tokens_.size();
    return push(k, 0, begin);
  }
  // Notes where the string starts on its first piece only; finish_string then measures from there.
  bool part(bj::string_view s) {
    if (!in_string_) {
      in_string_ = true;
      string_start_ = doc_->strings_.size();
    }
    doc_->strings_.append(s.data(), s.size());
    return true;
  }
  // The token gets the length and the offset into strings_: for {"ab":"cde"} the key has size 2
  // and payload 0, the value size 3 and payload 2. With no earlier piece the string starts here,
  // and an empty one gets size 0.
  bool finish_string(TokenKind k, bj::string_view s) {
    if (!in_string_) string_start_ = doc_->strings_.size();
    in_string_ = false;
    doc_->strings_.append(s.data(), s.size());
    return push(k, static_cast<std::uint32_t>(doc_->strings_.size() - string_start_), string_start_);
  }

  Document* doc_;
  std::vector<std::uint32_t> open_;  // indices of the begin tokens of open containers
  std::string number_;               // number text split across parts
  bool in_string_ = false;
  std::size_t string_start_ = 0;
};

namespace {

// Counts tokens as basic_parser produces them, to find where one ends.
class TokenCounter {
 public:
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);

  explicit TokenCounter(std::uint32_t target) : target_(target) {}
  // target_ counts from 0, so token 0 is reached once count_ is 1.
  bool reached() const noexcept { return count_ > target_; }
  // The target is a number, whose end is only seen at the next byte.
  bool target_is_number = false;

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) { return tick(false); }
  bool on_object_end(std::size_t, bj::error_code&) { return tick(false); }
  bool on_array_begin(bj::error_code&) { return tick(false); }
  bool on_array_end(std::size_t, bj::error_code&) { return tick(false); }
  bool on_key_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_key(bj::string_view, std::size_t, bj::error_code&) { return tick(false); }
  bool on_string_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string(bj::string_view, std::size_t, bj::error_code&) { return tick(false); }
  bool on_number_part(bj::string_view, bj::error_code&) { return true; }
  bool on_int64(std::int64_t, bj::string_view, bj::error_code&) { return tick(true); }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code&) { return tick(true); }
  bool on_double(double, bj::string_view, bj::error_code&) { return tick(true); }
  bool on_bool(bool, bj::error_code&) { return tick(false); }
  bool on_null(bj::error_code&) { return tick(false); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  // Must be called for exactly the events for which DocumentBuilder pushes a token; one more or
  // less on either side shifts the positions locate reports after it.
  bool tick(bool number) {
    if (count_ == target_) target_is_number = number;
    ++count_;
    return true;
  }
  std::uint32_t target_;
  std::uint32_t count_ = 0;
};

}  // namespace

// Columns count bytes from 1, not characters. For offset 3 in "a\nbc" the line starts at 2, so the
// column is 2. An offset past the end is taken as the end.
Position position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  Position p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = offset - line_start + 1;
  return p;
}

std::string ParseError::to_string() const {
  return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

struct Document::Parser {
  explicit Parser(bool check_utf8) : parser(parse_options(check_utf8), nullptr) {}
  bj::basic_parser<DocumentBuilder> parser;
};

// These are defined here because destroying the parser pointers needs Parser to be complete, which
// it is only from this point on.
Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

std::expected<void, ParseError> Document::parse(std::string_view text) { return parse_with(parser_, true, text); }

std::expected<void, ParseError> Document::parse_valid_utf8(std::string_view text) {
  return parse_with(trust_parser_, false, text);
}

std::expected<void, ParseError> Document::parse_with(std::unique_ptr<Parser>& holder, bool check_utf8,
                                                     std::string_view text) {
  tokens_.clear();
  strings_.clear();
  // repaired must live to the end of the function, since text then points into it. The equal
  // length keeps offsets valid for the caller's text.
  const std::optional<std::string> repaired = without_lone_surrogates(text);
  if (repaired) text = *repaired;
  if (!holder) {
    holder = std::make_unique<Parser>(check_utf8);
  } else {
    // Also clears an error left by the last parse, after which the parser could not go on.
    holder->parser.reset();
  }
  auto& parser = holder->parser;
  parser.handler().start(this);
  bj::error_code ec;
  // false says that no more input follows, so a value cut short is an error rather than a pause.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    std::string message = parser.handler().number_error;
    if (message.empty()) message = boost_error_text(ec);
    tokens_.clear();
    strings_.clear();
    // Report the last byte read: for an early end that is the last byte.
    const std::size_t at = used < text.size() ? used : (text.empty() ? 0 : text.size() - 1);
    return std::unexpected(ParseError{std::move(message), position_of(text, at)});
  }
  // The parser stops at the end of the value; only white space may follow.
  const std::size_t rest = text.find_first_not_of(" \t\r\n", used);
  // The text "1 x" fails here with the position of x, column 3.
  if (rest != std::string_view::npos) {
    tokens_.clear();
    strings_.clear();
    return std::unexpected(ParseError{"trailing characters", position_of(text, rest)});
  }
  return {};
}

namespace {

// Must keep to the token layout of DocumentBuilder, since the same Node code reads both. Calls
// itself once per nesting level and puts each key directly ahead of its value.
void emit(std::vector<Token>& tokens, std::string& strings, const Value& v) {
  auto push_string = [&](TokenKind k, std::string_view s) {
    tokens.push_back(Token{k, static_cast<std::uint32_t>(s.size()), strings.size()});
    strings.append(s);
  };
  switch (v.kind()) {
    case Kind::null:
      tokens.push_back(Token{TokenKind::null, 0, 0});
      break;
    case Kind::boolean:
      tokens.push_back(Token{v.as_bool() ? TokenKind::true_ : TokenKind::false_, 0, 0});
      break;
    case Kind::int64:
      tokens.push_back(Token{TokenKind::int64, 0, std::bit_cast<std::uint64_t>(v.as_int64())});
      break;
    case Kind::uint64:
      tokens.push_back(Token{TokenKind::uint64, 0, v.as_uint64()});
      break;
    case Kind::double_:
      tokens.push_back(Token{TokenKind::double_, 0, std::bit_cast<std::uint64_t>(v.as_double())});
      break;
    case Kind::string:
      push_string(TokenKind::string, v.as_string());
      break;
    case Kind::array: {
      const std::size_t begin = tokens.size();
      tokens.push_back(Token{TokenKind::begin_array, static_cast<std::uint32_t>(v.as_array().size()), 0});
      for (const Value& item : v.as_array()) emit(tokens, strings, item);
      // Indexed anew, since the items pushed in between may have moved the vector's storage. At
      // this moment size() is the index the end token is about to get.
      tokens[begin].payload = tokens.size();
      tokens.push_back(Token{TokenKind::end_array, 0, begin});
      break;
    }
    case Kind::object: {
      const std::size_t begin = tokens.size();
      tokens.push_back(Token{TokenKind::begin_object, static_cast<std::uint32_t>(v.as_object().size()), 0});
      for (const auto& m : v.as_object()) {
        push_string(TokenKind::key, m.key());
        emit(tokens, strings, m.value());
      }
      tokens[begin].payload = tokens.size();
      tokens.push_back(Token{TokenKind::end_object, 0, begin});
      break;
    }
  }
}

}  // namespace

void Document::assign(const Value& v) {
  tokens_.clear();
  strings_.clear();
  emit(tokens_, strings_, v);
}

// Gives the position of the token's last byte. For token 1 of [12,3] the comma completes the
// number after 4 bytes, so last is 3 and is stepped back to 2, which is column 3.
Position Document::locate(std::string_view text, std::uint32_t token) {
  // First find, cheaply, the block of text in which the token completes;
  // then feed that block byte by byte to learn the exact offset.
  constexpr std::size_t kBlock = 64 * 1024;
  std::size_t block_start = 0;
  {
    bj::basic_parser<TokenCounter> parser(parse_options(), token);
    bj::error_code ec;
    std::size_t fed = 0;
    while (fed < text.size()) {
      const std::size_t n = std::min(kBlock, text.size() - fed);
      parser.write_some(true, text.data() + fed, n, ec);
      if (ec || parser.handler().reached()) break;
      fed += n;
    }
    block_start = fed;
  }
  // A fresh parser is needed, the first being past the target already. It takes everything before
  // the block in one call, so at most 64 KiB go through byte by byte.
  bj::basic_parser<TokenCounter> parser(parse_options(), token);
  bj::error_code ec;
  if (block_start > 0) parser.write_some(true, text.data(), block_start, ec);
  std::size_t fed = block_start;
  while (!ec && !parser.handler().reached() && fed < text.size()) {
    parser.write_some(true, text.data() + fed, 1, ec);
    ++fed;
  }
  if (!ec && !parser.handler().reached()) {
    // A number at the very end completes only when the input ends.
    parser.write_some(false, nullptr, 0, ec);
    return position_of(text, text.empty() ? 0 : text.size() - 1);
  }
  std::size_t last = fed == 0 ? 0 : fed - 1;
  // A number is complete only once the byte after it was read.
  if (parser.handler().target_is_number && last > 0) --last;
  return position_of(text, last);
}

// Tokens are finer than kinds: true and false share boolean, a key counts as a string, and an end
// token as its container.
Kind Node::kind() const noexcept {
  switch (tok().kind) {
    case TokenKind::null:
      return Kind::null;
    case TokenKind::true_:
    case TokenKind::false_:
      return Kind::boolean;
    case TokenKind::int64:
      return Kind::int64;
    case TokenKind::uint64:
      return Kind::uint64;
    case TokenKind::double_:
      return Kind::double_;
    case TokenKind::string:
    case TokenKind::key:
      return Kind::string;
    case TokenKind::begin_array:
    case TokenKind::end_array:
      return Kind::array;
    case TokenKind::begin_object:
    case TokenKind::end_object:
      return Kind::object;
  }
  return Kind::null;
}

// The payload holds the bit pattern, not a converted number; DocumentBuilder and emit store it
// with the matching bit_cast.
std::int64_t Node::as_int64() const noexcept { return std::bit_cast<std::int64_t>(tok().payload); }

double Node::as_double() const noexcept { return std::bit_cast<double>(tok().payload); }

std::uint32_t Node::last_index() const noexcept { return next(index_) - 1; }

Value Node::to_value() const {
  switch (tok().kind) {
    case TokenKind::null:
      return Value();
    case TokenKind::true_:
      return Value(true);
    case TokenKind::false_:
      return Value(false);
    case TokenKind::int64:
      return Value(static_cast<long long>(as_int64()));
    case TokenKind::uint64:
      return Value(static_cast<unsigned long long>(as_uint64()));
    case TokenKind::double_:
      return Value(as_double());
    case TokenKind::string:
    case TokenKind::key:
      return Value(as_string());
    case TokenKind::begin_array: {
      Array a;
      a.reserve(size());
      for_each_element([&](Node n) { a.push_back(n.to_value()); });
      return Value(std::move(a));
    }
    case TokenKind::begin_object: {
      std::vector<Object::Member> members;
      members.reserve(size());
      for_each_member([&](std::string_view k, Node n, std::uint32_t) { members.emplace_back(k, n.to_value()); });
      return Value(Object::from_members(std::move(members)));
    }
    case TokenKind::end_array:
    case TokenKind::end_object:
      break;
  }
  // Builds with NDEBUG skip the assert and return an empty Value, as for null.
  assert(false && "to_value on an end token");
  return Value();
}

// Gives the found part of messages such as "invalid type: null, expected a string". Both integer
// tokens read as integer, and containers are named without their contents.
std::string Node::describe() const {
  switch (tok().kind) {
    case TokenKind::null:
      return "null";
    case TokenKind::true_:
      return "boolean `true`";
    case TokenKind::false_:
      return "boolean `false`";
    case TokenKind::int64:
      return "integer `" + std::to_string(as_int64()) + "`";
    case TokenKind::uint64:
      return "integer `" + std::to_string(as_uint64()) + "`";
    case TokenKind::double_:
      return "floating point `" + double_text(as_double()) + "`";
    case TokenKind::string:
    case TokenKind::key: {
      std::string s = "string ";
      append_string(s, as_string());
      return s;
    }
    case TokenKind::begin_array:
    case TokenKind::end_array:
      return "sequence";
    case TokenKind::begin_object:
    case TokenKind::end_object:
      return "map";
  }
  return "value";
}

std::expected<Value, ParseError> parse(std::string_view text) {
  Document doc;
  if (auto r = doc.parse(text); !r) return std::unexpected(std::move(r.error()));
  return doc.root().to_value();
}

}  // namespace vanto::json
