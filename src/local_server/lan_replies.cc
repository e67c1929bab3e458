/*
 * Builds the refusals shared by the LAN routes and the text under which a client's attempts are
 * counted.
 */
#include "local_server/lan_replies.h"

#include "common/json/value.h"
#include "common/json/writer.h"

namespace vanto {

http::Response problem_reply(http::bh::status status, std::string_view problem) {
  return http::json_reply(status, json::to_compact(json::Object{{"problem", json::Value(problem)}}));
}

http::Response gone_reply() { return http::json_reply(http::bh::status::not_found, R"({"gone":true})"); }

std::string client_ip(const http::Request& request) {
  const auto address = request.remote.address();
  if (address.is_unspecified()) return "127.0.0.1";
  // An IPv4 client on an IPv6 socket appears as a mapped address; unwrapping it gives one client
  // the same text on either kind of socket.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

}  // namespace vanto
