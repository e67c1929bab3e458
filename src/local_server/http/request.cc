/*
 * Gives views of the raw target split at its first "?", and looks up path parameters; the results
 * borrow from the Request, so they must not outlive it or a change to its target or params.
 */
#include "local_server/http/request.h"

namespace vanto::http {

std::string_view Request::path() const {
  std::string_view target(message.target().data(), message.target().size());
  return target.substr(0, target.find('?'));
}

std::string_view Request::query() const {
  std::string_view target(message.target().data(), message.target().size());
  std::size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

const std::string* Request::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace vanto::http
