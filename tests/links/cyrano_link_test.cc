// The Cyrano link on loopback: the listener on 127.0.0.1, apparatus played
// by sockets on 127.0.0.2 and 127.0.0.3 at the listener's port. Sends to
// anything but loopback are only recorded, never made.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>

#include "common/json/document.h"
#include "links/cyrano_commands.h"
#include "links/cyrano_listener.h"
#include "links/cyrano_send.h"
#include "links/cyrano_text.h"
#include "shell/dispatcher.h"
#include "support/vault_fixture.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;

sockaddr_in socket_address(const Ipv4& ip, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // An Ipv4 holds its bytes in the order they are written, which is already network order, so the
  // port alone needs converting.
  std::memcpy(&sa.sin_addr.s_addr, ip.data(), 4);
  return sa;
}

// A UDP socket bound to ip:port (no address reuse), for apparatus and for
// holding a port.
class Peer {
 public:
  // A failed bind is kept in bound_ and not reported as a test failure, since free_port() and the
  // tests use it to ask whether a port is taken.
  Peer(const Ipv4& ip, std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in sa = socket_address(ip, port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    // 300,000 microseconds. Each check that nothing arrived therefore costs the test 300 ms.
    timeval tv{0, 300 * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Peer() { ::close(fd_); }
  bool bound() const { return bound_; }
  // Asks the kernel, so it gives the real number even after a bind to port 0.
  std::uint16_t port() const {
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &n);
    return ntohs(sa.sin_port);
  }
  void send_to(std::uint16_t port, std::string_view bytes) const {
    const sockaddr_in sa = socket_address({127, 0, 0, 1}, port);
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next datagram within 300 ms.
  std::optional<std::string> receive() const {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // An empty datagram gives n = 0 and so an empty string; nullopt is kept for a timeout or an
    // error.
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  int fd_;
  bool bound_ = false;
};

// What the link gave the page and the wake-lock set, shared with its threads.
struct Recorder {
  // Guards all the fields below. Link threads write them while a test runs, so tests read them
  // through copy() or the wait functions.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;  // "cyrano {...}"
  std::vector<std::string> locks;   // changes of the reasons held: "+cyrano", "-cyrano"
  std::set<std::string> held;
  std::vector<Ipv4> sent;  // every target a send went to

  // `to` must be one of this recorder's own vectors, as the lock taken here covers no others.
  void add(std::vector<std::string>& to, std::string what) {
    {
      std::lock_guard lock(mutex);
      to.push_back(std::move(what));
    }
    changed.notify_all();
  }
  // As the wake-lock set does: holding a held reason changes nothing.
  void set_lock(std::string_view reason, bool hold) {
    {
      std::lock_guard lock(mutex);
      // Releasing a reason that is not held is skipped as well, so `locks` has strictly
      // alternating entries for each reason: hold, hold, release gives "+cyrano", "-cyrano".
      const bool was = held.contains(std::string(reason));
      if (was == hold) return;
      hold ? (void)held.insert(std::string(reason)) : (void)held.erase(std::string(reason));
      locks.push_back((hold ? "+" : "-") + std::string(reason));
    }
    changed.notify_all();
  }
  // Returns whatever is there after at most 3 s, perhaps fewer or more than `n` entries. Callers
  // compare the whole vector, so a missing event and a surplus one recorded by then both fail.
  std::vector<std::string> wait_events(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 3s, [&] { return events.size() >= n; });
    return events;
  }
  std::vector<std::string> wait_locks(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 3s, [&] { return locks.size() >= n; });
    return locks;
  }
  template <class T>
  std::vector<T> copy(const std::vector<T>& v) {
    std::lock_guard lock(mutex);
    return v;
  }
};

// Each test gets a host, manager and recorder of its own, with no listener running until the test
// starts one. Stopping a listener does not wait for its receive thread, so the host callbacks
// share ownership of what they use and never capture the fixture.
class CyranoLink : public testing::VaultTest {
 protected:
  CyranoLink() {
    host_->emit = [r = recorder_](std::string_view event, std::string payload) {
      r->add(r->events, std::string(event) + " " + payload);
    };
    host_->set_wake_lock = [r = recorder_](std::string_view reason, bool hold) { r->set_lock(reason, hold); };
    host_->lan_addresses = [] { return std::vector<LanAddress>{{"cable", "eth0", "10.99.0.10"}}; };
    host_->own_subnets = [] { return std::vector<Ipv4Subnet>{{{10, 99, 0, 10}, {255, 255, 255, 0}}}; };
    host_->bind_address = {127, 0, 0, 1};
    // The receive thread notices a stop or a quiet spell when a receive times out, so this value
    // sets how quickly tests can see either.
    host_->receive_timeout = 100ms;
    // Loopback is really sent to; anything else only recorded.
    host_->send = [r = recorder_, fail = fail_](int fd, std::string_view bytes, const Ipv4& to,
                                                std::uint16_t port) -> std::optional<std::string> {
      {
        std::lock_guard lock(r->mutex);
        // Recorded before the outcome is known: `sent` lists the targets tried, failed ones
        // included.
        r->sent.push_back(to);
      }
      if (to[0] == 127) return send_udp_datagram(fd, bytes, to, port);
      // Counts down per target, not per call to send(): 252 makes a fan-out to 253 addresses fail
      // everywhere but at its last target.
      if (*fail > 0) {
        --*fail;
        return "Network is unreachable";
      }
      return std::nullopt;
    };
    port_ = free_port();
  }
  ~CyranoLink() override { stop_cyrano_listener(*manager_); }

  // A port free on 127.0.0.1 to 127.0.0.3.
  static std::uint16_t free_port() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Peer probe({127, 0, 0, 1}, 0);
      const std::uint16_t p = probe.port();
      if (Peer({127, 0, 0, 2}, p).bound() && Peer({127, 0, 0, 3}, p).bound()) return p;
    }
    ADD_FAILURE() << "no free port";
    return 0;
  }

  // Port 0 stands for the fixture's port_. A failed ASSERT leaves only this helper, and the test
  // body goes on.
  void start(std::uint16_t port = 0) {
    auto started = start_cyrano_listener(host_, manager_, port ? port : port_);
    ASSERT_TRUE(started) << started.error();
  }
  std::string send(std::string_view piste, std::string_view text) {
    auto r = cyrano_send(*host_, *manager_, piste, text);
    return r ? "ok" : r.error();
  }
  std::string event(std::string_view piste, std::string_view text) {
    return "cyrano " + json::record_text(CyranoPacket{std::string(piste), std::string(text)});
  }
  CommandResult run(asio::awaitable<CommandResult> task) {
    // The test thread blocks in get() until a runtime thread sets the value, which is what keeps
    // `answer` alive long enough.
    std::promise<CommandResult> answer;
    // The lambda captures nothing and takes its inputs as parameters, because those are moved into
    // the coroutine's frame. Captures would be gone with the temporary lambda while the coroutine
    // was still suspended.
    rt_.spawn([](asio::awaitable<CommandResult> t, std::promise<CommandResult>* out) -> asio::awaitable<void> {
      out->set_value(co_await std::move(t));
    }(std::move(task), &answer));
    return answer.get_future().get();
  }
  // Waits until the link has taken in `n` datagrams in all.
  bool received(std::uint64_t n) const {
    // The count belongs to the manager and runs on across listeners, and it includes datagrams
    // without a piste. After about 3 s, or if more than `n` have come in, the result is false.
    for (int i = 0; i < 3000 && manager_->packetsReceived.load() < n; ++i) std::this_thread::sleep_for(1ms);
    return manager_->packetsReceived.load() == n;
  }
  // Waits until the receive thread of a stopped listener has let go.
  static bool ended(const std::weak_ptr<CyranoListener>& l) {
    // Allows about 2 s. The caller must hold no shared_ptr to the listener, or the weak one could
    // not expire.
    for (int i = 0; i < 100 && !l.expired(); ++i) std::this_thread::sleep_for(20ms);
    return l.expired();
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<int> fail_ = std::make_shared<int>(0);  // how many non-loopback sends fail next
  std::shared_ptr<CyranoHost> host_ = std::make_shared<CyranoHost>();
  std::shared_ptr<CyranoManager> manager_ = std::make_shared<CyranoManager>();
  std::uint16_t port_ = 0;
  Runtime rt_{2, 2};
};

TEST_F(CyranoLink, APisteIsAnsweredAtTheAddressLastHeardForIt) {
  start();
  Peer a({127, 0, 0, 2}, port_), b({127, 0, 0, 3}, port_);
  ASSERT_TRUE(a.bound() && b.bound());

  a.send_to(port_, "|EFP1|INFO| 3 |12:00|");
  // The piste is reported without its spaces, while the text is passed on untouched.
  EXPECT_EQ(recorder_->wait_events(1), std::vector{event("3", "|EFP1|INFO| 3 |12:00|")});
  EXPECT_EQ(recorder_->copy(recorder_->locks).front(), "+cyrano");
  EXPECT_EQ(manager_->packetsReceived.load(), 1u);
  EXPECT_NE(manager_->lastPacketAt.load(), 0u);

  EXPECT_EQ(send("3", "|EFP1|ACK|3|"), "ok");
  EXPECT_EQ(a.receive(), "|EFP1|ACK|3|");
  EXPECT_EQ(b.receive(), std::nullopt);
  EXPECT_EQ(recorder_->copy(recorder_->sent), (std::vector<Ipv4>{{127, 0, 0, 2}})) << "one datagram, no fan-out";

  // Another apparatus speaks for piste 3: it takes over.
  b.send_to(port_, "|EFP1|INFO|3|12:01|");
  // Waiting for the second event makes sure the new address has been learned; a send made sooner
  // could still go to `a`.
  recorder_->wait_events(2);
  EXPECT_EQ(send("3", "again"), "ok");
  EXPECT_EQ(b.receive(), "again");
  EXPECT_EQ(a.receive(), std::nullopt);
  // Still one piste: the new address replaced the old one under the same name.
  EXPECT_EQ(snapshot_cyrano_status(*manager_).knownPistes, 1u);

  // The piste with its spaces was never heard: it fans out (recorded only).
  EXPECT_EQ(send(" 3 ", "x"), "ok");
  // Two direct sends came before. The fan-out's 253 equals the 254 host addresses of a /24 less
  // the machine's own 10.99.0.10.
  EXPECT_EQ(recorder_->copy(recorder_->sent).size(), 2 + 253u);
}

TEST_F(CyranoLink, DatagramsWithoutAPisteAreCountedButNotRelayed) {
  start();
  Peer a({127, 0, 0, 2}, port_);
  // The first datagram ends before the piste field and the second has a blank one.
  a.send_to(port_, "|EFP1|INFO");
  a.send_to(port_, "|EFP1|INFO| |");
  a.send_to(port_, "|EFP1|INFO|1|");
  // The datagrams are taken in order, so once the third one's event is here the other two have
  // been dealt with and the count below is final.
  EXPECT_EQ(recorder_->wait_events(1), std::vector{event("1", "|EFP1|INFO|1|")}) << "only the third";
  EXPECT_EQ(manager_->packetsReceived.load(), 3u);
  EXPECT_EQ(snapshot_cyrano_status(*manager_).knownPistes, 1u);
}

TEST_F(CyranoLink, ALongDatagramIsCutTo2048Bytes) {
  start();
  Peer a({127, 0, 0, 2}, port_);
  // The prefix is 13 bytes, which makes the datagram exactly 3000. The cut leaves the prefix and
  // 2035 of the x's, so the piste can still be read.
  const std::string long_text = "|EFP1|INFO|2|" + std::string(3000 - 13, 'x');
  a.send_to(port_, long_text);
  EXPECT_EQ(recorder_->wait_events(1), std::vector{event("2", long_text.substr(0, 2048))});
}

TEST_F(CyranoLink, Latin1TextCrossesTheWireBothWays) {
  start();
  Peer a({127, 0, 0, 2}, port_);
  std::string bytes = "|EFP1|INFO|4|";
  // Covers the 224 values from 0x20 to 0xFF. The bar, 0x7C, is among them, but it comes after the
  // piste field has closed and changes nothing there.
  for (int b = 0x20; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  a.send_to(port_, bytes);
  const std::vector<std::string> events = recorder_->wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  auto payload = json::parse(events[0].substr(std::string("cyrano ").size()));
  ASSERT_TRUE(payload);
  const std::string text(payload->find("text")->as_string());
  EXPECT_EQ(text, latin1_to_utf8(bytes));

  EXPECT_EQ(send("4", text), "ok");
  EXPECT_EQ(a.receive(), bytes) << "the page's text goes back as the same bytes";
  // The three bytes E2 82 AC are the euro sign, which Latin-1 lacks, so it becomes "?"; C3 A9 is é
  // and becomes the single byte E9.
  EXPECT_EQ(send("4", "\xE2\x82\xAC\xC3\xA9"), "ok");
  EXPECT_EQ(a.receive(), "?\xE9");
}

TEST_F(CyranoLink, SendFailuresAreReportedOncePerText) {
  // Before any start the manager has its default port, and this refusal does not count as a send
  // problem.
  EXPECT_EQ(send("1", "x"), "Not listening on port 50100");
  EXPECT_FALSE(manager_->sendProblem.get()) << "untouched";
  start();

  *fail_ = 253;  // every target of the fan-out
  // No apparatus has been heard for piste 1, so each send fans out, and the 253 failures use up
  // the counter exactly.
  EXPECT_EQ(send("1", "x"), "Network is unreachable");
  EXPECT_EQ(manager_->sendProblem.get(), "Network is unreachable");
  *fail_ = 253;
  EXPECT_EQ(send("1", "x"), "Network is unreachable");
  EXPECT_EQ(diag_records("cyrano_send_failed").size(), 1u) << "the same text is logged once";

  *fail_ = 252;  // one target reached
  // 252 failures leave one target that works. That is enough for "ok", and it clears the problem
  // noted before.
  EXPECT_EQ(send("1", "x"), "ok");
  EXPECT_FALSE(manager_->sendProblem.get());

  // Nothing heard and no LAN address: nobody was sent anything.
  host_->lan_addresses = [] { return std::vector<LanAddress>(); };
  // The piste is quoted as given, trailing space included. With no LAN address there is nothing to
  // fan out to, which is reported as a problem of its own.
  EXPECT_EQ(send("1 ", "x"), "No Cyrano apparatus known for piste 1 ");
  EXPECT_EQ(manager_->sendProblem.get(), "No Cyrano apparatus known for piste 1 ");
  // One record for the repeated network error and one for this new text.
  EXPECT_EQ(diag_records("cyrano_send_failed").size(), 2u);
}

TEST_F(CyranoLink, SendersOutsideTheMachinesSubnetsAreDropped) {
  CyranoListener listener(port_);
  handle_cyrano_datagram(*host_, *manager_, listener, "|EFP1|INFO|5|", {203, 0, 113, 7});
  EXPECT_EQ(manager_->foreignDropped.load(), 1u);
  EXPECT_EQ(manager_->packetsReceived.load(), 0u);
  EXPECT_EQ(manager_->lastPacketAt.load(), 0u);
  EXPECT_EQ(listener.known_pistes(), 0u);
  EXPECT_TRUE(recorder_->copy(recorder_->events).empty());
  EXPECT_TRUE(recorder_->copy(recorder_->locks).empty());
  ASSERT_EQ(diag_records("cyrano_foreign_sender_dropped").size(), 1u);
  EXPECT_NE(diag_records("cyrano_foreign_sender_dropped")[0].find(R"("dropped":1,"from":"203.0.113.7")"),
            std::string::npos);

  // A host on the machine's own network is heard.
  handle_cyrano_datagram(*host_, *manager_, listener, "|EFP1|INFO| 5 |", {10, 99, 0, 20});
  EXPECT_EQ(recorder_->copy(recorder_->events), std::vector{event("5", "|EFP1|INFO| 5 |")});
  listener.pisteSenders.with([](const auto& pistes) { EXPECT_EQ(pistes.sender_of("5"), "10.99.0.20"); });
}

TEST_F(CyranoLink, AnInterfaceThatCameUpIsHeardWithoutWaitingForTheWatch) {
  CyranoListener listener(port_);
  // Shared with the lambda, so that the test can change the answer after the host has been set up.
  auto subnets = std::make_shared<std::vector<Ipv4Subnet>>();
  host_->own_subnets = [subnets] { return *subnets; };
  // Makes the manager remember an empty list, so the sender below is unknown to it at first.
  refresh_cyrano_subnets(*manager_, *host_);
  *subnets = {{{192, 168, 5, 2}, {255, 255, 255, 0}}};
  manager_->ownSubnetsReadAtMs = 1;  // long ago
  handle_cyrano_datagram(*host_, *manager_, listener, "|EFP1|INFO|6|", {192, 168, 5, 9});
  EXPECT_EQ(manager_->packetsReceived.load(), 1u);
  EXPECT_EQ(manager_->foreignDropped.load(), 0u);
}

TEST_F(CyranoLink, AFloodOfPistesIsForgottenOldestFirstWhileTheApparatusInUseStaysKnown) {
  start();
  Peer flood({127, 0, 0, 2}, port_), apparatus({127, 0, 0, 3}, port_);
  ASSERT_TRUE(flood.bound() && apparatus.bound());
  // Four times as many pistes as are kept, each name nearly a whole
  // datagram, while the apparatus of piste 7 keeps speaking; paced so that
  // the socket's buffer drops nothing.
  const auto piste = [](std::size_t i) { return (std::to_string(i) + ":").append(2000, 'x'); };
  const std::size_t flooded = 4 * kCyranoMaxPistes;
  std::uint64_t sent = 0;
  for (std::size_t i = 0; i < flooded; ++i) {
    flood.send_to(port_, "|EFP1|INFO|" + piste(i) + "|");
    ++sent;
    // After every 16 flood datagrams piste 7 speaks once, which keeps it recent, and the test
    // waits until all sent so far are counted. No more than 17 are thus in the socket's buffer at
    // a time.
    if (i % 16 == 15) {
      apparatus.send_to(port_, "|EFP1|INFO|7|");
      ASSERT_TRUE(received(++sent)) << manager_->packetsReceived.load() << " of " << sent;
    }
  }
  EXPECT_EQ(snapshot_cyrano_status(*manager_).knownPistes, kCyranoMaxPistes) << "at most that many names held";

  EXPECT_EQ(send("7", "|EFP1|ACK|7|"), "ok");
  EXPECT_EQ(apparatus.receive(), "|EFP1|ACK|7|");
  EXPECT_EQ(send(piste(flooded - 1), "latest"), "ok");
  EXPECT_EQ(flood.receive(), "latest");
  // One target for each send shows that both pistes were still known; a forgotten one would have
  // added 253.
  EXPECT_EQ(recorder_->copy(recorder_->sent), (std::vector<Ipv4>{{127, 0, 0, 3}, {127, 0, 0, 2}}));
  // The first pistes of the flood are forgotten: a send fans out (recorded only).
  EXPECT_EQ(send(piste(0), "first"), "ok");
  EXPECT_EQ(recorder_->copy(recorder_->sent).size(), 2 + 253u);
  EXPECT_EQ(flood.receive(), std::nullopt);
}

TEST_F(CyranoLink, AStoppedListenerForgetsItsPistesAtOnceAndLearnsNoMore) {
  Peer a({127, 0, 0, 2}, port_);
  ASSERT_TRUE(a.bound());
  start();
  a.send_to(port_, "|EFP1|INFO|1|");
  ASSERT_TRUE(received(1));
  // The shared_ptr keeps the listener alive past the stop, so its emptied table can be looked at.
  const std::shared_ptr<CyranoListener> stopped = manager_->listener.get();
  EXPECT_EQ(stopped->known_pistes(), 1u);
  stop_cyrano_listener(*manager_);
  EXPECT_EQ(stopped->known_pistes(), 0u) << "before its thread lets go";
  // A datagram its thread still takes in during its last wait is relayed, not remembered.
  handle_cyrano_datagram(*host_, *manager_, *stopped, "|EFP1|INFO|2|", {127, 0, 0, 2});
  // Handled by a direct call on the stopped listener: the event still goes out and the datagram is
  // counted, but its piste is not learned.
  EXPECT_EQ(recorder_->wait_events(2).back(), event("2", "|EFP1|INFO|2|"));
  EXPECT_EQ(stopped->known_pistes(), 0u);

  // So does a listener that a start on another port takes the place of.
  const std::uint16_t second = free_port();
  start(second);
  a.send_to(second, "|EFP1|INFO|3|");
  // The third in all: one over the first port, the direct call above, and this one.
  ASSERT_TRUE(received(3));
  const std::shared_ptr<CyranoListener> displaced = manager_->listener.get();
  EXPECT_EQ(displaced->known_pistes(), 1u);
  start(free_port());
  EXPECT_EQ(displaced->known_pistes(), 0u);
  EXPECT_EQ(snapshot_cyrano_status(*manager_).knownPistes, 0u);
}

TEST_F(CyranoLink, CommandsAnswerTheStatus) {
  const std::string p = std::to_string(port_);
  const std::string addresses = R"("addresses":[{"kind":"cable","network":"eth0","ip":"10.99.0.10"}])";
  // Builds the exact JSON expected, so the order of the fields matters. sendProblem and lastError
  // are fixed at null here, which is why the status after the stop is written out separately.
  const auto status = [&](std::string_view port, bool listening, std::string_view problem, std::uint64_t packets,
                          std::uint64_t pistes) {
    return "{\"port\":" + std::string(port) + ",\"listening\":" + (listening ? "true" : "false") +
           ",\"problem\":" + std::string(problem) + ",\"sendProblem\":null," + addresses +
           ",\"packetsReceived\":" + std::to_string(packets) + ",\"knownPistes\":" + std::to_string(pistes) +
           ",\"lastError\":null}";
  };
  EXPECT_EQ(run(cyrano_status(rt_, host_, manager_)), status("50100", false, "null", 0, 0));

  // The port is held by a program that did not ask for address reuse.
  auto holder = std::make_unique<Peer>(Ipv4{127, 0, 0, 1}, port_);
  ASSERT_TRUE(holder->bound());
  // A failed bind is an answer with `problem` set, not a command error, and the port is remembered
  // for the retry.
  EXPECT_EQ(run(cyrano_start(rt_, host_, manager_, port_)), status(p, false, "\"Address already in use\"", 0, 0));
  ASSERT_EQ(diag_records("cyrano_bind_failed").size(), 1u);
  EXPECT_NE(diag_records("cyrano_bind_failed")[0].find(R"("fields":{"error":"Address already in use","port":)" + p),
            std::string::npos);

  holder.reset();
  EXPECT_EQ(run(cyrano_retry_bind(rt_, host_, manager_)), status(p, true, "null", 0, 0)) << "the last port again";
  EXPECT_EQ(diag_records("cyrano_bound").size(), 1u);
  // Weak on purpose: a shared_ptr kept here would hold the listener alive, and the check for its
  // end would fail.
  std::weak_ptr<CyranoListener> first = manager_->listener.get();

  // The same port again: no new socket, no record.
  EXPECT_EQ(run(cyrano_start(rt_, host_, manager_, port_)), status(p, true, "null", 0, 0));
  EXPECT_EQ(run(cyrano_retry_bind(rt_, host_, manager_)), status(p, true, "null", 0, 0));
  EXPECT_EQ(diag_records("cyrano_bound").size(), 1u);
  EXPECT_EQ(manager_->listener.get(), first.lock());

  Peer a({127, 0, 0, 2}, port_);
  a.send_to(port_, "|EFP1|INFO|1|");
  // The event has to be in before the stop, or the status could still say 0 packets.
  recorder_->wait_events(1);
  // Set by hand, so that the status after the stop shows these two survive while `problem` is
  // null.
  manager_->lastError.set("Connection refused");
  manager_->sendProblem.set("Network is unreachable");

  // A stop clears only the bind problem; the old thread ends and lets go.
  const std::string stopped = R"({"port":)" + p +
                              R"(,"listening":false,"problem":null,"sendProblem":"Network is unreachable",)" +
                              addresses + R"(,"packetsReceived":1,"knownPistes":0,"lastError":"Connection refused"})";
  EXPECT_EQ(run(cyrano_stop(rt_, host_, manager_)), stopped);
  // Needed before the next check too, since the wake lock is released when the thread ends, not by
  // the stop itself.
  EXPECT_TRUE(ended(first));
  EXPECT_EQ(recorder_->copy(recorder_->locks).back(), "-cyrano");
  EXPECT_EQ(run(cyrano_stop(rt_, host_, manager_)), stopped) << "a stop while stopped changes nothing";
}

TEST_F(CyranoLink, StartingOnAnotherPortStopsTheOldListener) {
  start();
  std::weak_ptr<CyranoListener> old = manager_->listener.get();
  const std::uint16_t other = free_port();
  start(other);
  EXPECT_EQ(manager_->listener.get()->port, other);
  // Also frees port_, which `holder` takes next.
  EXPECT_TRUE(ended(old));

  // A failed bind on a new port leaves nothing listening, with that port.
  Peer holder({127, 0, 0, 1}, port_);
  EXPECT_EQ(start_cyrano_listener(host_, manager_, port_).error(), "Address already in use");
  CyranoStatus s = snapshot_cyrano_status(*manager_);
  // The listener on `other` is gone as well: a start on a new port gives up the old one even when
  // its own bind fails.
  EXPECT_FALSE(s.listening);
  EXPECT_EQ(s.port, port_);
  EXPECT_EQ(s.problem, "Address already in use");
}

TEST_F(CyranoLink, TheCommandTableReachesTheLink) {
  LoopThread gui;
  ScriptedDialogs dialogs;
  ProgramServices services;
  services.cyrano_host = host_;
  services.cyrano = manager_;
  const CommandEnv env{rt_, gui, dialogs, services};
  // The call is dispatched on the gui thread, but the test thread waits for the answer. Waiting
  // inside run_and_wait would block the loop that may have to deliver it.
  const auto call = [&](std::string name, std::string args) {
    std::promise<CommandResult> answer;
    gui.run_and_wait([&] {
      dispatch_invoke(env, CommandCall{std::move(name), std::move(args), "main",
                                       [&](CommandResult r) { answer.set_value(std::move(r)); }});
    });
    const CommandResult r = answer.get_future().get();
    return r ? *r : "error: " + r.error();
  };
  EXPECT_EQ(call("cyrano_send", R"({"piste":"9","text":"x"})"), "error: Not listening on port 50100");
  EXPECT_NE(call("cyrano_start", R"({"port":)" + std::to_string(port_) + "}").find(R"("listening":true)"),
            std::string::npos);
  // A send has no result value, so success is the JSON text null.
  EXPECT_EQ(call("cyrano_send", R"({"piste":"9","text":"x"})"), "null");
  // Piste 9 was not heard. The refused send before the start tried no targets and adds nothing to
  // the 253.
  EXPECT_EQ(recorder_->copy(recorder_->sent).size(), 253u) << "fanned out, recorded only";
  EXPECT_NE(call("cyrano_status", "{}").find(R"("listening":true)"), std::string::npos);
  EXPECT_NE(call("cyrano_stop", "{}").find(R"("listening":false)"), std::string::npos);
  // A retry after a stop listens again on the last port, hence the stop that follows.
  EXPECT_NE(call("cyrano_retry_bind", "{}").find(R"("listening":true)"), std::string::npos);
  stop_cyrano_listener(*manager_);
}

TEST_F(CyranoLink, TheWakeLockGoesAfterTenQuietMinutes) {
  start();
  Peer a({127, 0, 0, 2}, port_);
  a.send_to(port_, "|EFP1|INFO|1|");
  EXPECT_EQ(recorder_->wait_locks(1), std::vector<std::string>{"+cyrano"});
  // In seconds, as the steps of 599 and 600 below stand for just under and exactly ten minutes.
  const std::int64_t heard = static_cast<std::int64_t>(manager_->lastPacketAt.load());
  set_clock(heard + 599);
  // Real time has to pass, as the thread looks at the moved clock between receives; 350 ms gives
  // it about three chances to release the lock too early.
  std::this_thread::sleep_for(350ms);  // a few receive timeouts
  EXPECT_EQ(recorder_->copy(recorder_->locks), std::vector<std::string>{"+cyrano"});
  set_clock(heard + 600);
  EXPECT_EQ(recorder_->wait_locks(2), (std::vector<std::string>{"+cyrano", "-cyrano"}));

  // The next datagram holds it again; a stop releases it when the thread ends.
  a.send_to(port_, "|EFP1|INFO|1|");
  recorder_->wait_locks(3);
  std::weak_ptr<CyranoListener> listener = manager_->listener.get();
  stop_cyrano_listener(*manager_);
  // Must come before the last check, because the final "-cyrano" is written as the thread ends.
  EXPECT_TRUE(ended(listener));
  EXPECT_EQ(recorder_->copy(recorder_->locks), (std::vector<std::string>{"+cyrano", "-cyrano", "+cyrano", "-cyrano"}));
}

TEST(CyranoRules, QuietAndBackOff) {
  const std::int64_t t = 1'800'000'000;
  // A last-heard time of 0 means no datagram so far and counts as quiet, whatever the clock says.
  EXPECT_TRUE(cyrano_quiet_long_enough(0, t)) << "nothing heard yet";
  EXPECT_FALSE(cyrano_quiet_long_enough(t - 599, t));
  EXPECT_TRUE(cyrano_quiet_long_enough(t - 600, t));
  // The last datagram seems to lie 100 s in the future; the negative gap must not pass for a long
  // silence.
  EXPECT_FALSE(cyrano_quiet_long_enough(t + 100, t)) << "a clock set back";

  // 25 ms for each error in a row, up to 500 ms: 19 × 25 = 475, and 20 × 25 reaches the cap.
  EXPECT_EQ(cyrano_recv_pause(1), 25ms);
  EXPECT_EQ(cyrano_recv_pause(19), 475ms);
  EXPECT_EQ(cyrano_recv_pause(20), 500ms);
  // 4,000,000,000 × 25 does not fit in 32 bits, so this catches a product that wraps round before
  // the cap is applied.
  EXPECT_EQ(cyrano_recv_pause(4'000'000'000u), 500ms);

  // The first error and each 50th are logged. 4,294,967,250 is 50 × 85,899,345, the last such
  // multiple a 32-bit count can hold.
  for (std::uint32_t n : {1u, 50u, 100u, 4'294'967'250u}) EXPECT_TRUE(cyrano_recv_error_logged(n)) << n;
  for (std::uint32_t n : {2u, 49u, 51u, 99u}) EXPECT_FALSE(cyrano_recv_error_logged(n)) << n;
}

}  // namespace
}  // namespace vanto
