/*
 * Turns nodes of a parsed Document into strings, booleans, integers and Values, and builds the
 * errors for what does not fit. A reader that fails returns a DecodeError with the token at fault;
 * the list and map readers in the header then put their index or key in front of its path on the
 * way out. Only error_text turns the token into a line and column, by having the text parsed
 * again, so reading itself handles no positions. The integer readers tell a wrong kind (invalid
 * type) from an integer out of range (invalid value).
 */
#include "common/json/decode.h"

namespace vanto::json {

// The path grows from the inside out: first id, then index 2 makes it [2].id, then entries makes
// it entries[2].id. No dot goes before an index.
void DecodeError::prefix_path(std::string_view segment) {
  if (path.empty()) {
    path = segment;
  } else if (path.front() == '[') {
    path.insert(0, segment);
  } else {
    path.insert(0, std::string(segment) + ".");
  }
}

void DecodeError::prefix_index(std::size_t i) { prefix_path("[" + std::to_string(i) + "]"); }

DecodeError invalid_type(Node found, std::string_view expected) {
  return {"invalid type: " + found.describe() + ", expected " + std::string(expected), found.last_index(), {}};
}

DecodeError invalid_value(Node found, std::string_view expected) {
  return {"invalid value: " + found.describe() + ", expected " + std::string(expected), found.last_index(), {}};
}

DecodeError invalid_length(std::size_t length, std::string_view expected, std::uint32_t token) {
  return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected), token, {}};
}

DecodeError missing_field(std::string_view name, std::uint32_t token) {
  return {"missing field `" + std::string(name) + "`", token, {}};
}

DecodeError duplicate_field(std::string_view name, std::uint32_t token) {
  return {"duplicate field `" + std::string(name) + "`", token, {}};
}

DecodeError custom_error(std::string message, std::uint32_t token) { return {std::move(message), token, {}}; }

Status read_json(Node n, std::string& out) {
  if (!n.is_string()) return std::unexpected(invalid_type(n, "a string"));
  out.assign(n.as_string());
  return {};
}

Status read_json(Node n, bool& out) {
  if (!n.is_bool()) return std::unexpected(invalid_type(n, "a boolean"));
  out = n.as_bool();
  return {};
}

namespace {

// Unsigned integers up to `max`; a negative or too large integer is an
// invalid value, any other kind an invalid type.
Status read_unsigned(Node n, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  switch (n.token_kind()) {
    case TokenKind::int64:
      // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and let
      // it pass as a u64.
      if (n.as_int64() < 0 || static_cast<std::uint64_t>(n.as_int64()) > max) {
        return std::unexpected(invalid_value(n, expected));
      }
      out = static_cast<std::uint64_t>(n.as_int64());
      return {};
    case TokenKind::uint64:
      if (n.as_uint64() > max) return std::unexpected(invalid_value(n, expected));
      out = n.as_uint64();
      return {};
    // A number written as 1.0 is a double token and lands here; nothing is rounded or converted.
    default:
      return std::unexpected(invalid_type(n, expected));
  }
}

template <class T>
Status read_narrow(Node n, std::string_view expected, T& out) {
  std::uint64_t v = 0;
  // The bound is T's own maximum, so the cast below loses nothing: 255 fits a u8, 256 is an
  // invalid value.
  if (auto st = read_unsigned(n, std::numeric_limits<T>::max(), expected, v); !st) return st;
  out = static_cast<T>(v);
  return {};
}

}  // namespace

Status read_json(Node n, std::uint64_t& out) { return read_narrow(n, "u64", out); }
Status read_json(Node n, std::uint32_t& out) { return read_narrow(n, "u32", out); }
Status read_json(Node n, std::uint16_t& out) { return read_narrow(n, "u16", out); }
Status read_json(Node n, std::uint8_t& out) { return read_narrow(n, "u8", out); }

Status read_json(Node n, std::int64_t& out) {
  switch (n.token_kind()) {
    case TokenKind::int64:
      out = n.as_int64();
      return {};
    // Boost's parser gives uint64 only to integers above the int64 range, such as
    // 9223372036854775808.
    case TokenKind::uint64:
      return std::unexpected(invalid_value(n, "i64"));
    default:
      return std::unexpected(invalid_type(n, "i64"));
  }
}

Status read_json(Node n, std::int32_t& out) {
  switch (n.token_kind()) {
    case TokenKind::int64:
      if (n.as_int64() < std::numeric_limits<std::int32_t>::min() ||
          n.as_int64() > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(invalid_value(n, "i32"));
      }
      out = static_cast<std::int32_t>(n.as_int64());
      return {};
    case TokenKind::uint64:
      return std::unexpected(invalid_value(n, "i32"));
    default:
      return std::unexpected(invalid_type(n, "i32"));
  }
}

Status read_json(Node n, Value& out) {
  out = n.to_value();
  return {};
}

std::string error_text(const DecodeError& e, bool with_path) {
  if (with_path && !e.path.empty()) return e.path + ": " + e.message;
  return e.message;
}

std::string error_text(const DecodeError& e, std::string_view text, bool with_path) {
  std::string s = error_text(e, with_path);
  // The text must be the one the token index was counted in, or the position means nothing.
  // Without a token the message stands alone.
  if (e.token != kNoToken) {
    const Position p = Document::locate(text, e.token);
    s += " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
  }
  return s;
}

}  // namespace vanto::json
