// The one function the server calls per request. The router builds it from
// its table; layers (the origin check, say) wrap one handler in another.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "local_server/http/request.h"
#include "local_server/http/response.h"

namespace vanto::http {

// The request stays alive, owned by its connection, until the awaited
// response is back. An exception escaping the handler becomes a plain 500.
using RequestHandler = std::function<boost::asio::awaitable<Response>(Request&)>;

}  // namespace vanto::http
