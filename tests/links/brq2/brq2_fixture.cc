/*
 * Gives BRQ2 link tests a host whose output can be watched and peers that can be driven. Host
 * callbacks put decoded events and wake-lock reasons into a shared recorder under its mutex, then
 * notify, and the recorder's waits sleep on that same condition variable. Peers are child
 * processes worked through pipes, or a loopback socket that speaks raw MQTT bytes. Reads made of
 * several steps turn their timeout into one deadline, so data arriving in pieces can't stretch it.
 * A fake broker must accept() before it reads or sends.
 */
#include "brq2_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "common/json/decode.h"
#include "links/brq2_broker.h"
#include "support/loopback_port.h"

extern char** environ;

namespace vanto::testing {
namespace {

// Clamped to 0 because poll() takes a negative timeout as "wait without limit"; with 0 it looks
// once and returns.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// `pred` runs with the mutex held, so it may read the vectors directly but must not call
// status_count() or copy_messages(), which would lock the same mutex again.
bool Brq2Recorder::wait(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, timeout, pred);
}

// Take status_count() before an action and pass it as `from`, and statuses recorded earlier can't
// satisfy the wait. The scan restarts at `from` on each wake-up, so the earliest match is the one
// returned.
std::optional<Brq2Status> Brq2Recorder::wait_status(const std::function<bool(const Brq2Status&)>& pred,
                                                    std::chrono::milliseconds timeout, std::size_t from) {
  std::optional<Brq2Status> found;
  wait(
      [&] {
        for (std::size_t i = from; i < statuses.size(); ++i) {
          if (pred(statuses[i])) {
            found = statuses[i];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::size_t Brq2Recorder::status_count() {
  std::lock_guard lock(mutex);
  return statuses.size();
}

std::vector<Brq2Message> Brq2Recorder::copy_messages() {
  std::lock_guard lock(mutex);
  return messages;
}

Brq2Test::Brq2Test() {
  // The callbacks hold the recorder by shared_ptr instead of capturing `this`, so a late call from
  // a link thread still finds it alive.
  host_->emit = [r = recorder_](std::string_view event, std::string payload) {
    {
      std::lock_guard lock(r->mutex);
      if (event == "brq2-status") {
        auto s = json::read_text<Brq2Status>(payload);
        EXPECT_TRUE(s) << payload;
        if (s) r->statuses.push_back(std::move(*s));
      } else if (event == "brq2") {
        auto m = json::read_text<Brq2Message>(payload);
        EXPECT_TRUE(m) << payload;
        if (m) r->messages.push_back(std::move(*m));
      } else {
        ADD_FAILURE() << "unexpected event " << event;
      }
    }
    r->changed.notify_all();
  };
  host_->set_wake_lock = [r = recorder_](std::string_view reason, bool hold) {
    {
      std::lock_guard lock(r->mutex);
      // Holds are not counted: two holds of one reason need a single release. The void casts give
      // both branches the same type.
      hold ? (void)r->held.insert(std::string(reason)) : (void)r->held.erase(std::string(reason));
    }
    r->changed.notify_all();
  };
  host_->lan_addresses = [lan = lan_] { return lan; };
  host_->advertise = nullptr;
  host_->bind_address = {127, 0, 0, 1};
  // These limits stay well under the recorder's default wait of 5000 ms, so a timeout inside the
  // link shows before the test's own wait gives up.
  host_->client_timings.connect_timeout = 1000ms;
  host_->client_timings.connack_timeout = 300ms;
  host_->client_timings.suback_timeout = 300ms;
  host_->client_timings.ping_period = 150ms;
  host_->client_timings.write_timeout = 500ms;
  host_->client_timings.stop_drain = 300ms;
  host_->client_timings.backoff_unit = 20ms;
  host_->broker_stop_wait = 500ms;
}

// Runs before the members are destroyed; rt_ is declared first and therefore goes last, after the
// manager and the host.
Brq2Test::~Brq2Test() { (void)shutdown_brq2_link(*manager_, 500ms); }

std::shared_ptr<mqtt::BrokerSignal> Brq2Test::client_ended() {
  // The pointer is copied out inside with_state, so the caller can wait on the signal after the
  // link has changed. Any other kind of link gives null.
  return manager_->with_state([](Brq2State& s) -> std::shared_ptr<mqtt::BrokerSignal> {
    auto* client = std::get_if<Brq2ClientLink>(&s.link);
    return client ? client->ended : nullptr;
  });
}

// Binding to port 0 lets the kernel choose, and getsockname tells which. The socket is closed
// again, so the number is not reserved.
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t n = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &n);
  ::close(fd);
  return ntohs(sa.sin_port);
}

bool port_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in sa = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int in[2], out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies dup2 makes at 0
  // and 1 do stay open. If the child inherited in[1], close_input() could not give it end of file.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    // With -1, kill() and wait() do nothing for a child that was not started.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

ChildProcess::~ChildProcess() {
  kill(SIGKILL);
  (void)wait(2000ms);
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

void ChildProcess::write_line(const std::string& line) {
  const std::string bytes = line + "\n";
  ASSERT_EQ(::write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void ChildProcess::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Bytes after the last line taken stay in pending_ for the next call: from "a\nb\nc" with n = 1 it
// returns "a" and keeps "b\nc". Fewer than `n` lines come back on timeout, end of file or error.
std::vector<std::string> ChildProcess::read_lines(std::size_t n, std::chrono::milliseconds timeout) {
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (lines.size() < n) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      lines.push_back(pending_.substr(0, nl));
      pending_.erase(0, nl + 1);
      continue;
    }
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
    char buf[4096];
    const ssize_t got = ::read(out_, buf, sizeof buf);
    if (got <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  return lines;
}

void ChildProcess::kill(int signal) {
  // The guard matters because ::kill with -1 or 0 would signal many processes, not one.
  if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the pid may be given to another process, so it is forgotten; a second wait()
      // returns -1.
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

Mosquitto::Mosquitto(const TempDir& dir, std::uint16_t port) : config_((dir / "mosquitto.conf").string()), port_(port) {
  write_all(config_, "listener " + std::to_string(port) +
                         " 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n");
}

void Mosquitto::start() {
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c", config_});
  // Up to 200 tries 10 ms apart, about two seconds, as the broker opens its port some time after
  // the spawn.
  for (int i = 0; i < 200 && !port_accepts(port_); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(port_accepts(port_)) << "mosquitto did not start";
}

void Mosquitto::stop() {
  if (!process_) return;
  process_->kill(SIGTERM);
  EXPECT_NE(process_->wait(), -1);
  // A broker that ignored SIGTERM gets SIGKILL here, from the ChildProcess destructor.
  process_.reset();
}

FakeBroker::FakeBroker() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = loopback(0);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(listener_, 4);
  socklen_t n = sizeof sa;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &n);
  port_ = ntohs(sa.sin_port);
}

FakeBroker::~FakeBroker() {
  close_connection();
  ::close(listener_);
}

bool FakeBroker::accept(std::chrono::milliseconds timeout) {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  close_connection();
  conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return conn_ >= 0;
}

bool FakeBroker::read_exact(char* to, std::size_t n, std::chrono::steady_clock::time_point deadline) {
  while (n > 0) {
    pollfd p{conn_, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
    const ssize_t got = ::recv(conn_, to, n, 0);
    if (got <= 0) return false;
    to += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::pair<std::uint8_t, std::string>> FakeBroker::read_packet(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char first = 0;
  if (!read_exact(&first, 1, deadline)) return std::nullopt;
  std::size_t length = 0;
  // MQTT's remaining length: seven bits a byte, lowest first, with the high bit set while more
  // follow. 0x90 0x03 gives 16 + (3 << 7) = 400.
  for (int k = 0; k < 4; ++k) {
    char b = 0;
    if (!read_exact(&b, 1, deadline)) return std::nullopt;
    length |= std::size_t(static_cast<std::uint8_t>(b) & 0x7F) << (7 * k);
    if ((static_cast<std::uint8_t>(b) & 0x80) == 0) break;
  }
  std::string body(length, '\0');
  if (length > 0 && !read_exact(body.data(), length, deadline)) return std::nullopt;
  return std::pair(static_cast<std::uint8_t>(first), std::move(body));
}

void FakeBroker::send(std::string_view bytes) {
  // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and end the test program
  // instead of failing this check.
  ASSERT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void FakeBroker::close_connection() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
}

bool FakeBroker::peer_closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (true) {
    pollfd p{conn_, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
    // A reset counts as closed too, as recv() then returns -1.
    if (::recv(conn_, buf, sizeof buf, 0) <= 0) return true;
  }
}

}  // namespace vanto::testing
