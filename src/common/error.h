// A failure that says what kind of failure it is beside its text, for code
// whose failures a server must turn into a status or a reason code (HTTP,
// MQTT): the server maps the kind, never the wording. The text is the whole
// message, exactly what a plain std::string error would carry, so callers
// that only show a failure keep showing the same words (text_only).
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace vanto {

enum class ErrorKind {
  invalid,      // the input or request is malformed or names something malformed
  not_found,    // what it names does not exist
  conflict,     // refused in the current state (e.g. the competition is hosted)
  too_large,    // over a size limit
  unavailable,  // not running or not ready; a later try may succeed
  io,           // the system failed: a file, the disk, the network
};

class Error {
 public:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& text() const& noexcept { return text_; }
  std::string text() && noexcept { return std::move(text_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string text_;
};

template <class T>
using ErrorOr = std::expected<T, Error>;

// The failure as a value of the result type of `ErrorOr<T>`: returned as
// std::unexpected(fail(kind, text)).
inline Error fail(ErrorKind kind, std::string text) { return Error(kind, std::move(text)); }

// The result with its failure reduced to its text, for callers that only
// show it (page commands, the diagnostic log).
template <class T>
std::expected<T, std::string> text_only(ErrorOr<T> result) {
  if (!result) return std::unexpected(std::move(result.error()).text());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The HTTP status a server answers for a kind: 400, 404, 409, 413, 503,
// 500.
constexpr int http_status_of(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::invalid:
      return 400;
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::conflict:
      return 409;
    case ErrorKind::too_large:
      return 413;
    case ErrorKind::unavailable:
      return 503;
    case ErrorKind::io:
      return 500;
  }
  return 500;
}

}  // namespace vanto
