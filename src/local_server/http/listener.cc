/*
 * Opens a non-blocking IPv4 listening socket and hands it to an Asio acceptor. Each step that
 * fails returns a message instead, and the guard closes the descriptor until the acceptor has
 * taken it over.
 */
#include "local_server/http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vanto::http {

namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

// Closes the descriptor unless released.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, which the destructor skips, so the descriptor is not closed twice.
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

std::expected<Listener, std::string> open_listener(boost::asio::any_io_executor exec, std::uint16_t port,
                                                   std::array<std::uint8_t, 4> address) {
  const std::string port_text = std::to_string(port);
  FdGuard sock{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)};
  if (sock.fd < 0) return std::unexpected("Could not create local server socket: " + errno_text(errno));

  // Must be set before bind() to count: it lets a restarted server bind while old connections on
  // the port linger in TIME_WAIT.
  int one = 1;
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return std::unexpected("Could not configure local server socket: " + errno_text(errno));
  }

  // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
  int flags = ::fcntl(sock.fd, F_GETFL);
  if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(sock.fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
    return std::unexpected("Could not configure non-blocking socket: " + errno_text(errno));
  }

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  std::memcpy(&addr.sin_addr.s_addr, address.data(), 4);
  if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Every bind failure reads as a port conflict: that is what users meet.
    return std::unexpected("Port " + port_text + " is already in use (" + errno_text(errno) +
                           "). Close the other program using port " + port_text + " and try again.");
  }

  if (::listen(sock.fd, kListenBacklog) != 0) {
    return std::unexpected("Could not listen on port " + port_text + ": " + errno_text(errno));
  }

  boost::asio::ip::tcp::acceptor acceptor(exec);
  boost::system::error_code ec;
  acceptor.assign(boost::asio::ip::tcp::v4(), sock.fd, ec);
  // When assign() fails the acceptor has not taken the descriptor, so the guard must still hold it
  // here.
  if (ec) return std::unexpected("Could not register local server listener: " + ec.message());
  sock.release();  // the acceptor owns it now and closes it on every path below

  // Asks the socket rather than reusing `port`: for port 0 the kernel picks a free one at bind().
  auto bound = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(ec.message());
  return Listener{std::move(acceptor), bound.port()};
}

}  // namespace vanto::http
