#include "shell/single_instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "common/random_token.h"
#include "common/utf8.h"

namespace vanto {
namespace {

constexpr std::size_t kWakeLineMax = 128;   // what the listener reads of a request
constexpr std::size_t kAnswerLineMax = 64;  // what the probe reads of an answer
constexpr int kProbeAttempts = 4;
constexpr std::size_t kInstanceInfoMax = 4096;  // what the probe reads of instance.json
constexpr std::chrono::milliseconds kReleaseConnectTimeout{100};
// After a failed accept (descriptors exhausted, say), so that a lasting
// error does not spin the listener thread.
constexpr std::chrono::milliseconds kAcceptErrorPause{10};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A connection to 127.0.0.1:port within `timeout`, as a blocking socket.
std::optional<fileio::File> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  fileio::File sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock.is_open()) return std::nullopt;
  const sockaddr_in addr = loopback(port);
  if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{sock.fd(), POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n > 0) break;
      if (n < 0 && errno != EINTR) return std::nullopt;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  }
  const int flags = ::fcntl(sock.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(sock.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return sock;
}

// Receive and send time-outs; failures are ignored.
void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Bytes up to and including the first line feed, at most `max` in all; the
// peer closing ends the line early. None on a read error or time-out.
std::optional<std::string> read_line(int fd, std::size_t max) {
  std::string line;
  char buf[kWakeLineMax];
  while (line.size() < max) {
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, max - line.size()), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    const std::string_view got(buf, static_cast<std::size_t>(n));
    if (const auto lf = got.find('\n'); lf != std::string_view::npos) {
      line.append(got.substr(0, lf + 1));
      break;
    }
    line.append(got);
  }
  return line;
}

// MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in this process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string make_token() { return random_hex_token(16); }

// A listening socket on 127.0.0.1 with a port of the system's choice.
std::optional<fileio::File> bind_listener() {
  fileio::File sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.is_open()) return std::nullopt;
  const int one = 1;
  if (::setsockopt(sock.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return std::nullopt;
  const sockaddr_in addr = loopback(0);
  if (::bind(sock.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  if (::listen(sock.fd(), 128) != 0) return std::nullopt;
  return sock;
}

std::uint16_t local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return 0;
  return ntohs(addr.sin_port);
}

// instance.json through instance.json.tmp; the first failure ends it.
void write_instance_info(const std::filesystem::path& info_path, const InstanceInfo& info) {
  std::filesystem::path tmp = info_path;
  tmp.replace_extension("json.tmp");
  auto file = fileio::open_own_file(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!file) return;
  // The mode given to open only applies to a new file; a leftover
  // temporary with wider permissions must not expose the token.
  if (::fchmod(file->fd(), 0600) != 0) return;
  if (!fileio::write_all(file->fd(), instance_info_text(info))) return;
  if (!fileio::sync_file(file->fd())) return;
  (void)::rename(tmp.c_str(), info_path.c_str());
}

// The form make_token gives: anything else (a CR LF that would smuggle
// more lines to whatever listens on the named port, say) is never sent.
bool is_token_form(std::string_view token) {
  if (token.size() != 32) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_wake_line(std::string_view line, std::string_view expected) {
  return line.size() == expected.size() && sodium_memcmp(line.data(), expected.data(), line.size()) == 0;
}

}  // namespace

std::string instance_info_text(const InstanceInfo& info) { return json::record_text(info); }

bool probe_running_instance(const std::filesystem::path& info_path, const ProbeLimits& limits) {
  // What we write is under 100 bytes; a FIFO or a huge file there is not ours.
  auto text = fileio::read_file(info_path, {.max_bytes = kInstanceInfoMax, .follow_links = false});
  if (!text) return false;
  auto info = json::read_text<InstanceInfo>(*text);
  if (!info || info->port == 0 || !is_token_form(info->token)) return false;
  auto conn = connect_loopback(info->port, limits.connect);
  if (!conn) return false;
  set_io_timeouts(conn->fd(), limits.io);
  if (!send_all(conn->fd(), "WAKE " + info->token + "\n")) return false;
  auto answer = read_line(conn->fd(), kAnswerLineMax);
  return answer && utf8::is_valid(*answer) && utf8::trim_whitespace(*answer) == "OK";
}

InstanceGuard::InstanceGuard(fileio::File lock_file, std::filesystem::path info_path, std::uint16_t port,
                             std::shared_ptr<std::atomic<bool>> stop)
    : lock_file_(std::move(lock_file)), info_path_(std::move(info_path)), port_(port), stop_(std::move(stop)) {}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_file_(std::move(other.lock_file_)),
      info_path_(std::move(other.info_path_)),
      port_(std::exchange(other.port_, 0)),
      stop_(std::move(other.stop_)) {}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    release();
    lock_file_ = std::move(other.lock_file_);
    info_path_ = std::move(other.info_path_);
    port_ = std::exchange(other.port_, 0);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

void InstanceGuard::release() noexcept {
  if (!stop_) return;
  // Stored before the connection below, whose accept is where the
  // listener thread looks at the flag.
  stop_->store(true, std::memory_order_seq_cst);
  if (port_ != 0) (void)connect_loopback(port_, kReleaseConnectTimeout);
  (void)::unlink(info_path_.c_str());
  (void)lock_file_.close();
  stop_.reset();
  port_ = 0;
}

std::expected<std::variant<InstanceGuard, AnotherInstanceRuns>, std::string> acquire_single_instance(
    const std::filesystem::path& data_dir, std::function<void()> on_wake, const SingleInstanceOptions& options) {
  const std::filesystem::path lock_path = data_dir / "instance.lock";
  std::filesystem::path info_path = data_dir / "instance.json";

  // Never truncated or written: only the flock on it matters. A link in its
  // place is not followed (it would create the link's target).
  auto lock = fileio::open_own_file(lock_path, O_RDWR | O_CREAT, 0666);
  if (!lock) return std::unexpected(lock.error());

  int rc;
  do {
    rc = ::flock(lock->fd(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    bool answered = probe_running_instance(info_path, options.probe);
    if (held || answered) {
      // A first instance that is still starting may not have written
      // instance.json yet: the outcome is the same whether it answers or not.
      for (int attempt = 1; attempt < kProbeAttempts && !answered; ++attempt) {
        std::this_thread::sleep_for(options.probe_pause);
        answered = probe_running_instance(info_path, options.probe);
      }
      if (!answered) std::this_thread::sleep_for(options.probe_pause);
      return AnotherInstanceRuns{};
    }
    // Locking is not possible here and nobody answers: run unprotected.
  }

  auto listener = bind_listener();
  if (!listener) {
    return InstanceGuard(std::move(*lock), std::move(info_path), 0, std::make_shared<std::atomic<bool>>(true));
  }
  const std::uint16_t port = local_port(listener->fd());
  std::string token = make_token();
  write_instance_info(info_path, InstanceInfo{port, token, static_cast<std::uint32_t>(::getpid())});

  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread(serve_wake_requests, std::move(*listener), std::move(token), stop, std::move(on_wake),
                options.serve_timeout)
        .detach();
  } catch (const std::system_error&) {
    // No thread to answer: the listener went with the thread's arguments,
    // and an instance.json naming it would only make later starts wait.
    stop->store(true);
    (void)::unlink(info_path.c_str());
    return InstanceGuard(std::move(*lock), std::move(info_path), 0, std::move(stop));
  }
  return InstanceGuard(std::move(*lock), std::move(info_path), port, std::move(stop));
}

void serve_wake_requests(fileio::File listener, std::string token, std::shared_ptr<std::atomic<bool>> stop,
                         std::function<void()> on_wake, std::chrono::milliseconds timeout) {
  const std::string expected = "WAKE " + token;
  for (;;) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    fileio::File conn(fd);
    if (fd < 0 || (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
      (void)conn.close();
      if (stop->load(std::memory_order_seq_cst)) break;
      if (fd < 0) std::this_thread::sleep_for(kAcceptErrorPause);
      continue;
    }
    if (stop->load(std::memory_order_seq_cst)) break;
    set_io_timeouts(conn.fd(), timeout);
    const auto line = read_line(conn.fd(), kWakeLineMax);
    if (!line || !utf8::is_valid(*line)) continue;
    if (is_wake_line(utf8::trim_whitespace(*line), expected)) {
      (void)send_all(conn.fd(), "OK\n");
      if (on_wake) on_wake();
    }
  }
}

SingleInstanceGuard::~SingleInstanceGuard() { release_single_instance(*this); }

void release_single_instance(SingleInstanceGuard& state) {
  std::optional<InstanceGuard> taken;
  {
    std::lock_guard lock(state.mutex);
    taken.swap(state.guard);
  }
  // Outside the state's lock: the release waits on a connection.
  taken.reset();
}

}  // namespace vanto
