/*
 * Matches a request's path against the registered patterns segment by segment and picks the
 * handler. into_handler freezes the table behind a shared pointer and returns a lambda that tries
 * the routes in the order added, collecting the methods of those that match the path only. Without
 * a full match it answers 405, then the fallback, then 404.
 */
#include "local_server/http/router.h"

#include <boost/beast/http/field.hpp>

#include "common/percent.h"

namespace vanto::http {

namespace {

// The "/"-separated segments after the leading "/": "/" is one empty
// segment, "//api/x" begins with one.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  // Needs a non-empty path; match checks for the leading "/" before calling.
  path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

bool is_param(std::string_view segment) {
  // "{}" has no name between its braces and counts as literal text.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// `allowed` is taken by value because the coroutine starts only when awaited, after the
// dispatching lambda and its local string are gone.
boost::asio::awaitable<Response> method_not_allowed(std::string allowed) {
  Response r = empty_reply(bh::status::method_not_allowed);
  r.reply.set(bh::field::allow, allowed);
  co_return r;
}

boost::asio::awaitable<Response> not_found() { co_return empty_reply(bh::status::not_found); }

}  // namespace

void RouteTable::add(bh::verb method, std::string_view pattern, RequestHandler handler) {
  routes_.push_back({method, std::string(pattern), std::move(handler)});
}

std::optional<std::vector<std::pair<std::string, std::string>>> RouteTable::match(std::string_view pattern,
                                                                                  std::string_view path) {
  if (pattern.empty() || pattern.front() != '/' || path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string_view> want = segments(pattern);
  // Splitting comes before decoding, so "%2F" within a segment does not separate, and a parameter
  // can hold a "/".
  std::vector<std::string_view> have = segments(path);
  if (want.size() != have.size()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> params;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (is_param(want[i])) {
      if (have[i].empty()) return std::nullopt;
      params.emplace_back(std::string(want[i].substr(1, want[i].size() - 2)), percent_decode(have[i]));
    } else if (want[i] != have[i]) {
      return std::nullopt;
    }
  }
  return params;
}

RequestHandler RouteTable::into_handler() && {
  auto table = std::make_shared<const RouteTable>(std::move(*this));
  return [table](Request& request) -> boost::asio::awaitable<Response> {
    std::string allowed;
    for (const Route& route : table->routes_) {
      auto params = match(route.pattern, request.path());
      if (!params) continue;
      // Methods must be equal; HEAD on a path with only a GET route gets 405.
      if (route.method == request.message.method()) {
        request.params = std::move(*params);
        return route.handler(request);
      }
      if (allowed.find(bh::to_string(route.method)) == std::string::npos) {
        if (!allowed.empty()) allowed += ", ";
        allowed += bh::to_string(route.method);
      }
    }
    if (!allowed.empty()) return method_not_allowed(std::move(allowed));
    if (table->fallback_) return table->fallback_(request);
    return not_found();
  };
}

}  // namespace vanto::http
