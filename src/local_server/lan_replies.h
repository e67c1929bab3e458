// The replies every LAN route shares: a refusal as {"problem": text} with
// its status, and 404 {"gone": true} for a request that names another
// competition than the hosted one.
#pragma once

#include <string>
#include <string_view>

#include "local_server/http/request.h"
#include "local_server/http/response.h"

namespace vanto {

http::Response problem_reply(http::bh::status status, std::string_view problem);
http::Response gone_reply();

// The request's client IP address as text, for the attempt limiter:
// "127.0.0.1" when the connection could not tell it.
std::string client_ip(const http::Request& request);

}  // namespace vanto
