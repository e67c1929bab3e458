// Opening the LAN server's listening socket, step by step, so that each
// system call that fails has its own message for the page.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vanto::http {

struct Listener {
  boost::asio::ip::tcp::acceptor acceptor;  // registered with the runtime, listening
  std::uint16_t port = 0;                   // the port the system bound (port 0 picks one)
};

inline constexpr int kListenBacklog = 128;

// An IPv4 TCP socket with address reuse, non-blocking, bound to
// `address`:`port` (0.0.0.0 serves every interface; tests use 127.0.0.1)
// and listening. On failure the socket is closed and the text says which
// step failed.
std::expected<Listener, std::string> open_listener(boost::asio::any_io_executor exec, std::uint16_t port,
                                                   std::array<std::uint8_t, 4> address = {0, 0, 0, 0});

}  // namespace vanto::http
