// A parsed JSON text kept as it was written: members in source order,
// repeated keys kept, every number with the kind it was written in.
//
// Records are decoded from a Document rather than from a Value, because a
// record reader must see repeated keys (a Value keeps only the last) and
// must be able to say where in the text a fault lies. A Document is a flat
// token list (a "tape") plus one buffer of unescaped string bytes, so
// parsing allocates almost nothing and a Document can be reused.
//
// Numbers: written without fraction or exponent and fitting a signed or an
// unsigned 64-bit integer they are integers (int64 when they fit it, else
// uint64); every other number is a double, rounded correctly.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json/value.h"

namespace vanto::json {

// Nesting deeper than this is refused, so that no reader or writer can
// run out of stack on hostile input.
inline constexpr std::size_t kMaxDepth = 128;

struct Position {
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in bytes
};

// Where `offset` (0-based byte index) lies in `text`.
Position position_of(std::string_view text, std::size_t offset);

struct ParseError {
  std::string message;  // e.g. "trailing characters"
  Position position;
  // "<message> at line L column C".
  std::string to_string() const;
};

enum class TokenKind : std::uint8_t {
  null,
  true_,
  false_,
  int64,
  uint64,
  double_,
  string,
  key,
  begin_object,
  end_object,
  begin_array,
  end_array,
};

struct Token {
  TokenKind kind;
  std::uint32_t size;     // string, key: byte length; begin_*: members or elements
  std::uint64_t payload;  // string, key: offset in the string buffer;
                          // begin_*: index of the matching end token;
                          // numbers: their bits
};
static_assert(sizeof(Token) == 16);

class Node;

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Replaces the contents with the parsed `text`; white space may surround
  // the value, anything else after it is an error. On error the document
  // is left empty.
  std::expected<void, ParseError> parse(std::string_view text);
  // The same for text the caller has already checked to be valid UTF-8;
  // skips the parser's own check.
  std::expected<void, ParseError> parse_valid_utf8(std::string_view text);
  // Replaces the contents with the tokens of `v` (objects in key order).
  void assign(const Value& v);

  bool empty() const noexcept { return tokens_.empty(); }
  Node root() const noexcept;  // the document must not be empty
  const Token& token(std::uint32_t i) const noexcept { return tokens_[i]; }
  std::string_view text_of(const Token& t) const noexcept {
    return std::string_view(strings_).substr(t.payload, t.size);
  }

  // Where the token with index `token` ends in `text`, the text this
  // document was parsed from. Slow (it parses again), for error messages.
  static Position locate(std::string_view text, std::uint32_t token);

 private:
  friend class DocumentBuilder;
  struct Parser;  // a reusable Boost parser, made on first use
  std::expected<void, ParseError> parse_with(std::unique_ptr<Parser>& parser, bool check_utf8, std::string_view text);
  std::vector<Token> tokens_;
  std::string strings_;
  std::unique_ptr<Parser> parser_;        // checks UTF-8
  std::unique_ptr<Parser> trust_parser_;  // does not
};

// A view of one value inside a Document; valid while the document is.
class Node {
 public:
  Node(const Document& doc, std::uint32_t index) noexcept : doc_(&doc), index_(index) {}

  TokenKind token_kind() const noexcept { return tok().kind; }
  Kind kind() const noexcept;
  bool is_null() const noexcept { return tok().kind == TokenKind::null; }
  bool is_bool() const noexcept { return kind() == Kind::boolean; }
  bool is_string() const noexcept { return tok().kind == TokenKind::string; }
  bool is_array() const noexcept { return tok().kind == TokenKind::begin_array; }
  bool is_object() const noexcept { return tok().kind == TokenKind::begin_object; }

  // Accessors; the node must be of the kind asked for.
  bool as_bool() const noexcept { return tok().kind == TokenKind::true_; }
  std::int64_t as_int64() const noexcept;
  std::uint64_t as_uint64() const noexcept { return tok().payload; }
  double as_double() const noexcept;
  std::string_view as_string() const noexcept { return doc_->text_of(tok()); }

  // Elements of an array or members of an object.
  std::uint32_t size() const noexcept { return tok().size; }

  // Calls f(Node) for each element of an array, in order. When f returns
  // bool, false stops the walk.
  template <class F>
  void for_each_element(F&& f) const;
  // Calls f(key, Node value, key token index) for each member of an object,
  // in source order, repeats included. When f returns bool, false stops.
  template <class F>
  void for_each_member(F&& f) const;

  // Generic value; a repeated key keeps its last value.
  Value to_value() const;

  std::uint32_t index() const noexcept { return index_; }
  // Index of the last token of this value (its end token for containers).
  std::uint32_t last_index() const noexcept;
  const Document& document() const noexcept { return *doc_; }

  // What the node is, for "invalid type: ..." messages: null,
  // boolean `true`, integer `5`, floating point `2.5`, string "x",
  // sequence, map.
  std::string describe() const;

 private:
  const Token& tok() const noexcept { return doc_->token(index_); }
  std::uint32_t next(std::uint32_t i) const noexcept;  // index after the value at i

  const Document* doc_;
  std::uint32_t index_;
};

inline Node Document::root() const noexcept { return Node(*this, 0); }

inline std::uint32_t Node::next(std::uint32_t i) const noexcept {
  const Token& t = doc_->token(i);
  if (t.kind == TokenKind::begin_object || t.kind == TokenKind::begin_array) {
    return static_cast<std::uint32_t>(t.payload) + 1;
  }
  return i + 1;
}

template <class F>
void Node::for_each_element(F&& f) const {
  const std::uint32_t end = static_cast<std::uint32_t>(tok().payload);
  for (std::uint32_t i = index_ + 1; i < end; i = next(i)) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, Node>, bool>) {
      if (!f(Node(*doc_, i))) return;
    } else {
      f(Node(*doc_, i));
    }
  }
}

template <class F>
void Node::for_each_member(F&& f) const {
  const std::uint32_t end = static_cast<std::uint32_t>(tok().payload);
  for (std::uint32_t i = index_ + 1; i < end; i = next(i + 1)) {
    const std::string_view key = doc_->text_of(doc_->token(i));
    if constexpr (std::is_same_v<std::invoke_result_t<F&, std::string_view, Node, std::uint32_t>, bool>) {
      if (!f(key, Node(*doc_, i + 1), i)) return;
    } else {
      f(key, Node(*doc_, i + 1), i);
    }
  }
}

// Parses a whole text into a generic value (a repeated key keeps its last
// value).
std::expected<Value, ParseError> parse(std::string_view text);

}  // namespace vanto::json
