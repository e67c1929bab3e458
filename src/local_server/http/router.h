// Method and path routing. A route's pattern is a path whose segments are
// literal text or a `{name}` parameter matching one non-empty segment; the
// first registered route whose pattern matches the path and whose method
// is the request's handles it. A path that some route matches, but not with
// the request's method, is answered 405 with an "allow" header; a path that
// no route matches goes to the fallback (404 without one).
//
// Route handlers are plain functions over a state the router shares with
// every request (the running server's state), of the request with its path
// parameters and remote address, answering a Response; they never see the
// socket.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

#include "local_server/http/handler.h"

namespace vanto::http {

// The untyped table the router is built on.
class RouteTable {
 public:
  void add(bh::verb method, std::string_view pattern, RequestHandler handler);
  void set_fallback(RequestHandler handler) { fallback_ = std::move(handler); }

  // Matches `path` (raw, before any "?") against `pattern`; on a match,
  // the parameters with percent-decoded values.
  static std::optional<std::vector<std::pair<std::string, std::string>>> match(std::string_view pattern,
                                                                               std::string_view path);

  // The dispatching handler; the table is moved into it.
  RequestHandler into_handler() &&;

 private:
  struct Route {
    bh::verb method;
    std::string pattern;
    RequestHandler handler;
  };
  std::vector<Route> routes_;
  RequestHandler fallback_;
};

template <class State>
class Router {
 public:
  using Handler = std::function<boost::asio::awaitable<Response>(State&, const Request&)>;

  explicit Router(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Router& route(bh::verb method, std::string_view pattern, Handler handler) {
    table_.add(method, pattern, bind(std::move(handler)));
    return *this;
  }
  Router& fallback(Handler handler) {
    table_.set_fallback(bind(std::move(handler)));
    return *this;
  }
  // The handler to serve with; it holds the state until it is let go of.
  RequestHandler build() && { return std::move(table_).into_handler(); }

 private:
  RequestHandler bind(Handler handler) {
    return [state = state_, handler = std::move(handler)](Request& request) { return handler(*state, request); };
  }

  std::shared_ptr<State> state_;
  RouteTable table_;
};

}  // namespace vanto::http
