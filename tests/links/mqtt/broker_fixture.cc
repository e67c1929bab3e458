/*
 * Runs a real broker on loopback inside the test process and talks to it over plain sockets. The
 * fixture starts the accept loop on its own runtime and shares the broker's state with it, so the
 * counting methods take the sessions lock and the received messages sit behind a separate mutex.
 * The raw peer blocks on its socket with deadlines, and the packet builders make the bytes it
 * sends.
 */
#include "broker_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <shared_mutex>
#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>

#include "links/mqtt/framing.h"
#include "support/loopback_port.h"

namespace vanto::mqtt::testing {

BrokerFixture::BrokerFixture(std::optional<BrokerCredentials> credentials, BrokerLimits limits)
    : state_(std::make_shared<BrokerState>()) {
  state_->credentials = std::move(credentials);
  state_->limits = limits;
  // The broker calls this from runtime threads while the test thread may be reading, hence the
  // lock. It captures this, so the broker must be quiet before the fixture goes.
  state_->onPageMessage = [this](BrokerMessage m) {
    std::lock_guard lock(mutex_);
    page_.push_back(std::move(m));
  };
  using boost::asio::ip::tcp;
  tcp::acceptor listener(rt_.io(), tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  // Port 0 lets the system choose, so the real number has to be read before the listener is moved
  // into the accept loop.
  port_ = listener.local_endpoint().port();
  spawn_broker_accept_loop(rt_.executor(), std::move(listener), stop_, open_, state_);
}

BrokerFixture::~BrokerFixture() {
  stop_->set();
  // Connections need the running runtime to finish, so it is stopped only after their count
  // reaches zero or five seconds have passed.
  eventually([&] { return *open_ == 0; }, std::chrono::milliseconds(5000));
  rt_.stop();
}

std::vector<BrokerMessage> BrokerFixture::page_messages() {
  std::lock_guard lock(mutex_);
  return page_;
}

std::size_t BrokerFixture::subscription_count() {
  std::shared_lock lock(state_->sessions_mutex);
  std::size_t n = 0;
  for (const auto& [id, s] : state_->sessions) n += s->subscriptions.size();
  return n;
}

std::size_t BrokerFixture::session_count() {
  std::shared_lock lock(state_->sessions_mutex);
  return state_->sessions.size();
}

std::size_t BrokerFixture::queued_bytes() {
  std::shared_lock lock(state_->sessions_mutex);
  std::size_t n = 0;
  for (const auto& [id, s] : state_->sessions) n += s->outbound->counted_bytes();
  return n;
}

RawPeer::RawPeer(std::uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before connecting because the TCP window scale is agreed in the handshake.
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr = vanto::testing::loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
}

RawPeer::~RawPeer() { ::close(fd_); }

void RawPeer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a signal
    // that would end the test process. A short send is continued with the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string RawPeer::read(std::size_t n, std::chrono::milliseconds timeout) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (out.size() < n) {
    // The time left is worked out anew on each turn, so many small arrivals cannot stretch the
    // total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    // Asking for no more than is still missing leaves later bytes in the socket for the next read.
    const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

bool RawPeer::closed_within(std::chrono::milliseconds timeout, std::string* rest) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    // A reset counts as closed just like an orderly end.
    if (got <= 0) return true;
    if (rest) rest->append(buf, static_cast<std::size_t>(got));
  }
}

std::string connect_packet(std::string_view client_id, std::uint16_t keep_alive, bool clean,
                           std::optional<std::pair<std::string, std::string>> will, std::optional<std::string> user,
                           std::optional<std::string> password) {
  // A clean session with a user name gives 0x82, for example. A will sets only its own bit, so it
  // goes out at QoS 0 and not retained.
  std::uint8_t flags = clean ? 0x02 : 0;
  if (will) flags |= 0x04;
  if (user) flags |= 0x80;
  if (password) flags |= 0x40;
  std::string body;
  put_field(body, "MQTT");
  body.push_back('\x04');
  body.push_back(static_cast<char>(flags));
  put_u16(body, keep_alive);
  put_field(body, client_id);
  // The payload fields carry no tags: the decoder tells them apart by the flags and this fixed
  // order.
  if (will) {
    put_field(body, will->first);
    put_field(body, will->second);
  }
  if (user) put_field(body, *user);
  if (password) put_field(body, *password);
  std::string out(1, '\x10');
  put_remaining_length(out, body.size());
  return out + body;
}

std::string subscribe_packet(std::uint16_t id, std::string_view filter, std::uint8_t qos) {
  std::string body;
  put_u16(body, id);
  put_field(body, filter);
  body.push_back(static_cast<char>(qos));
  std::string out(1, '\x82');
  put_remaining_length(out, body.size());
  return out + body;
}

std::string run_command(const std::string& command) {
  std::string out;
  // Only standard output is captured, so callers who want error text too add 2>&1.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace vanto::mqtt::testing
