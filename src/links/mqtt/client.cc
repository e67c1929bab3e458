/*
 * Keeps one MQTT client connected to a broker, retrying with growing pauses until it is stopped.
 * Each attempt dials, sends CONNECT, subscribes and then runs two coroutines on one strand: a
 * reader that hands on PUBLISH packets and collects PUBACKs, and a writer that sends those, pings
 * and the publish queue. They share a Connection without a lock, so code called from other threads
 * must post to the strand before touching it. The first cause to end a connection is the one
 * reported.
 */
#include "links/mqtt/client.h"

#include <algorithm>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "links/mqtt/client_packets.h"
#include "links/mqtt/framing.h"
#include "links/mqtt/routing.h"

namespace vanto::mqtt {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Writes all of `bytes` before `deadline`; the failure's text otherwise.
asio::awaitable<std::optional<std::string>> write_before(tcp::socket& stream, std::string_view bytes,
                                                         Clock::time_point deadline) {
  // The timer's handler holds only the signal, never the stream.
  auto signal = std::make_shared<asio::cancellation_signal>();
  // Shared rather than local, because the timer's handler can still run after this coroutine has
  // finished and its frame is gone.
  auto passed = std::make_shared<bool>(false);
  asio::steady_timer timer(stream.get_executor(), deadline);
  timer.async_wait([signal, passed](error_code ec) {
    if (ec) return;
    *passed = true;
    signal->emit(asio::cancellation_type::terminal);
  });
  auto [ec, n] =
      co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                 asio::bind_cancellation_slot(signal->slot(), asio::as_tuple(asio::use_awaitable)));
  timer.cancel();
  // Tested before `ec`, since a write cut short by the timer fails with a cancellation error whose
  // text would hide the real cause.
  if (*passed) co_return std::string("Timed out writing to broker");
  if (ec) co_return ec.message();
  co_return std::nullopt;
}

// How an attempt to open the stream went.
struct Opened {
  // With both fields absent the caller ends the client instead of retrying.
  std::optional<tcp::socket> socket;   // absent: failed or stopped
  std::optional<std::string> problem;  // absent with no socket: stopped
};

// Resolves the host and connects to its addresses in turn, all within
// `limit`, and gives up at once when `stop` is set.
asio::awaitable<Opened> open_stream(const ClientTarget& target, Clock::duration limit,
                                    std::shared_ptr<BrokerSignal> stop) {
  auto exec = co_await asio::this_coro::executor;
  struct Attempt {
    explicit Attempt(const asio::any_io_executor& e) : resolver(e), socket(e) {}
    tcp::resolver resolver;
    tcp::socket socket;
    bool timed_out = false;
    bool stopped = false;
    // Covers both phases: cancelling the resolver ends a lookup, and closing the socket ends a
    // connect under way. It must run on the strand, as neither object may be used from two threads
    // at once.
    void abort() {
      resolver.cancel();
      error_code ignored;
      socket.close(ignored);
    }
  };
  auto attempt = std::make_shared<Attempt>(exec);
  std::weak_ptr<Attempt> weak = attempt;
  asio::steady_timer timer(exec, limit);
  // The handler holds the attempt weakly, so a late timer finds it gone and does nothing. If a
  // stop came first, the attempt is not also marked as timed out.
  timer.async_wait([weak](error_code ec) {
    auto a = weak.lock();
    if (ec || !a || a->stopped) return;
    a->timed_out = true;
    a->abort();
  });
  // The waiter runs on whichever thread sets the signal, so it only posts, and the attempt is
  // touched on its own executor.
  const std::uint64_t waiter = stop->add_waiter([weak, exec] {
    asio::post(exec, [weak] {
      if (auto a = weak.lock()) {
        a->stopped = true;
        a->abort();
      }
    });
  });
  struct Cleanup {
    asio::steady_timer& timer;
    BrokerSignal& stop;
    std::uint64_t waiter;
    // Runs on every return path and before `timer` is destroyed, so no waiter of a finished
    // attempt stays in the long-lived stop signal.
    ~Cleanup() {
      timer.cancel();
      stop.remove_waiter(waiter);
    }
  } cleanup{timer, *stop, waiter};

  auto [rec, results] = co_await attempt->resolver.async_resolve(target.host, std::to_string(target.port),
                                                                 asio::as_tuple(asio::use_awaitable));
  // A stop outranks a timeout or an error. The signal is read as well as the flag because the
  // posted abort may not have run yet.
  if (attempt->stopped || stop->is_set()) co_return Opened{};
  if (attempt->timed_out) co_return Opened{std::nullopt, std::string("Connection timed out")};
  if (rec) co_return Opened{std::nullopt, rec.message()};
  if (results.empty()) co_return Opened{std::nullopt, std::string("could not resolve to any address")};
  auto [cec, endpoint] = co_await asio::async_connect(attempt->socket, results, asio::as_tuple(asio::use_awaitable));
  if (attempt->stopped || stop->is_set()) co_return Opened{};
  if (attempt->timed_out) co_return Opened{std::nullopt, std::string("Connection timed out")};
  if (cec) co_return Opened{std::nullopt, cec.message()};
  co_return Opened{std::move(attempt->socket), std::nullopt};
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  // Each byte passes through uint8_t because char may be signed and would spread its sign bit over
  // the result. The bytes 0x01, 0x02 give 258. The caller must make sure that `at + 1` is inside
  // `bytes`.
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) |
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}

// What the connection asks the writer to send besides the queue's messages.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), wake(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer wake;  // the writer waits on it
  // The reader appends and the writer takes the whole string at once. Only the writer writes to
  // the socket, so packets never interleave.
  std::string replies;      // PUBACKs the reader asks for
  bool ping_outstanding = false;
  std::optional<std::string> ending;  // set once: the problem, empty for a clean end
  bool reader_done = false;
  asio::cancellation_signal read_cancel;

  void end(std::string why) {
    // The first reason wins. The read cancelled below, or a write that fails afterwards, cannot
    // replace it with a secondary error.
    if (ending) return;
    ending = std::move(why);
    read_cancel.emit(asio::cancellation_type::terminal);
    wake.cancel();
  }
  // Cancelling affects only a wait already pending. A poke while the writer is busy does nothing,
  // which is enough because the writer looks at all its sources again before it sleeps.
  void poke() { wake.cancel(); }
};

// A received PUBLISH: answered when its QoS asks for it, then handed on.
// Its error text, or nothing.
std::optional<std::string> take_publish(const Packet& packet, std::string& replies, const ClientEvents& events) {
  auto publish = parse_client_publish(packet.first, packet.body);
  if (!publish) return publish.error();
  // A packet id is present when the QoS asks for an answer. The PUBACK is only queued here, and
  // the caller sees to its sending.
  if (publish->packet_id) replies += encode_client_puback(*publish->packet_id);
  if (events.deliver)
    events.deliver(BrokerMessage{std::move(publish->topic), std::move(publish->payload), publish->retain});
  return std::nullopt;
}

// Holds the Connection by shared_ptr, so the socket and buffers stay alive until a cancelled read
// has returned, even if run_connected has finished by then.
asio::awaitable<void> run_reader(std::shared_ptr<Connection> c, std::shared_ptr<const ClientEvents> events) {
  std::string buffer;
  buffer.reserve(4096);
  char chunk[4096];
  while (!c->ending) {
    auto [ec, n] = co_await c->socket.async_read_some(
        asio::buffer(chunk, sizeof chunk),
        asio::bind_cancellation_slot(c->read_cancel.slot(), asio::as_tuple(asio::use_awaitable)));
    // The connection may have ended while the read was suspended. Its reason is already recorded,
    // so the result of this read is dropped.
    if (c->ending) break;
    if (ec == asio::error::eof || (!ec && n == 0)) {
      c->end("Broker closed connection");
      break;
    }
    if (ec) {
      c->end(ec.message());
      break;
    }
    buffer.append(chunk, n);
    // One read may bring several packets or only part of one. Whole packets are taken out until
    // none is left, and the remainder stays in `buffer` for the next read.
    while (!c->ending) {
      auto packet = take_buffered_packet(buffer);
      if (!packet) {
        c->end(std::move(packet.error()));
        break;
      }
      if (!*packet) break;
      c->ping_outstanding = false;  // any packet answers a ping
      // Packets other than PUBLISH, such as PINGRESP and the PUBACKs for our own messages, need
      // nothing further.
      if ((*packet)->type() != 3) continue;
      if (auto problem = take_publish(**packet, c->replies, *events)) {
        c->end(std::move(*problem));
        break;
      }
      if (!c->replies.empty()) c->poke();
    }
    // Counted once whole packets are out, so a large packet followed by
    // more bytes in the same read never ends the connection.
    if (buffer.size() > kClientReceiveCap) c->end("MQTT read buffer exceeded maximum allowed size");
  }
  // Wakes the writer so that it notices the ending, and drain_after_stop so that it need not sit
  // out its deadline.
  c->reader_done = true;
  c->wake.cancel();
}

// The id for the next PUBLISH: 2, 3, ..., 65535, 1, 2, ...
std::uint16_t take_packet_id(std::uint16_t& next) {
  const std::uint16_t id = next;
  next = next == 65535 ? 1 : static_cast<std::uint16_t>(next + 1);
  return id;
}

// After a stop: what is queued and DISCONNECT, within the drain time; then
// the sending direction is shut and the broker's close awaited (bounded), so
// that no unread byte turns the close into a reset that loses the tail.
asio::awaitable<void> drain_after_stop(Connection& c, PublishQueue& queue, std::uint16_t& next_id,
                                       const ClientTimings& timings) {
  // One deadline covers both the write and the wait for the broker's close, so together they take
  // no longer than stop_drain.
  const auto deadline = Clock::now() + timings.stop_drain;
  std::string bytes = std::exchange(c.replies, {});
  while (auto m = queue.try_take())
    bytes += encode_publish(m->topic, m->payload, m->qos1, m->retain, take_packet_id(next_id));
  bytes.append(kDisconnect);
  const std::optional<std::string> failed = co_await write_before(c.socket, bytes, deadline);
  if (!failed) {
    error_code ignored;
    c.socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Loops because pokes from the queue or from the reader also cancel the timer; only
    // reader_done or the deadline ends the wait.
    while (!c.reader_done && Clock::now() < deadline) {
      c.wake.expires_at(deadline);
      co_await c.wake.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
  // Lets the writer and reader finish. If the broker's close was seen first, that reason stays,
  // and connect_once disregards it because the stop is set.
  c.end("");
}

// One accepted connection until it ends: its problem, or "" after a clean end.
asio::awaitable<std::string> run_connected(tcp::socket socket, const ClientTimings& timings,
                                           std::shared_ptr<PublishQueue> queue, std::shared_ptr<BrokerSignal> stop,
                                           std::shared_ptr<const ClientEvents> events, std::string early_replies) {
  auto exec = socket.get_executor();
  auto c = std::make_shared<Connection>(std::move(socket));
  c->replies = std::move(early_replies);
  std::weak_ptr<Connection> weak = c;
  // May be called from any thread. Posting also closes the gap between finding nothing to send and
  // starting to wait: the strand runs the poke only once the writer has suspended, so the wake-up
  // is not lost.
  auto poke = [weak, exec] {
    asio::post(exec, [weak] {
      if (auto c = weak.lock()) c->poke();
    });
  };
  queue->set_notifier(poke);
  const std::uint64_t waiter = stop->add_waiter(poke);
  asio::co_spawn(exec, run_reader(c, events), asio::detached);

  // Id 1 belongs to the SUBSCRIBE, as the check in await_suback shows, so publishing starts at 2.
  std::uint16_t next_id = 2;
  // The first tick is due at once and is taken here.
  auto next_ping = Clock::now() + timings.ping_period;
  while (!c->ending) {
    if (stop->is_set()) {
      co_await drain_after_stop(*c, *queue, next_id, timings);
      break;
    }
    std::string bytes;
    // The order sets the priority: PUBACKs first, then a ping that is due, then one queued message
    // per round. A steady stream of messages therefore cannot hold back pings.
    if (!c->replies.empty()) {
      bytes = std::exchange(c->replies, {});
    } else if (Clock::now() >= next_ping) {
      // The previous ping has had a full period, and no packet at all has arrived since it was
      // sent.
      if (c->ping_outstanding) {
        c->end("Broker ping timed out");
        break;
      }
      bytes.assign(kPingreq);
      c->ping_outstanding = true;
      // Advances from the due time, not from now, so delays do not add up. With a period of 20 s,
      // pings fall due at 20, 40 and 60 s even if the first one leaves at 21 s.
      next_ping += timings.ping_period;
    } else if (auto m = queue->try_take()) {
      bytes = encode_publish(m->topic, m->payload, m->qos1, m->retain, take_packet_id(next_id));
    } else if (queue->sending_closed()) {
      (void)co_await write_before(c->socket, kDisconnect, Clock::now() + timings.write_timeout);
      c->end("");
      break;
    } else {
      c->wake.expires_at(next_ping);
      co_await c->wake.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (auto e = co_await write_before(c->socket, bytes, Clock::now() + timings.write_timeout)) c->end(std::move(*e));
  }
  stop->remove_waiter(waiter);
  // The queue outlives this connection, and the next one installs its own notifier.
  queue->set_notifier(nullptr);
  error_code ignored;
  c->socket.close(ignored);
  // `ending` is set here on every path: the loop condition requires it, and each break follows a
  // call to end().
  co_return *c->ending;
}

// The answer to SUBSCRIBE: nothing when both filters were granted. PUBLISH
// packets that come first are taken as in the connected loop.
asio::awaitable<std::optional<std::string>> await_suback(tcp::socket& socket, const ClientTimings& timings,
                                                         const ClientEvents& events, std::string& replies) {
  // A single deadline for the whole wait, so PUBLISH packets arriving first do not extend it.
  const auto deadline = Clock::now() + timings.suback_timeout;
  while (true) {
    ReadResult read = co_await read_mqtt_packet(socket, deadline);
    if (std::holds_alternative<ReadTimedOut>(read)) co_return std::string("Timed out waiting for SUBACK");
    if (auto* e = std::get_if<std::string>(&read)) co_return *e;
    const Packet& packet = std::get<Packet>(read);
    if (packet.type() == 3) {
      if (auto problem = take_publish(packet, replies, events)) co_return problem;
      continue;
    }
    if (packet.type() != 9) continue;
    // The body is the packet id, here 1, followed by one result byte for each of the two filters.
    if (packet.body.size() != 4 || u16_at(packet.body, 0) != 1) co_return std::string("Unexpected SUBACK from broker");
    // The order must match that of the filters in encode_client_subscribe, since results come back
    // by position. The body 00 01 01 80 grants the first filter and refuses the second.
    const std::string_view filters[] = {kApparatusFilter, kScoresheetFilter};
    for (std::size_t k = 0; k < 2; ++k) {
      if (static_cast<std::uint8_t>(packet.body[2 + k]) == kSubackFailure)
        co_return "Broker refused subscription to " + std::string(filters[k]);
    }
    co_return std::nullopt;
  }
}

// One connection from dialling to its end. Nothing when the task is to end
// (a stop seen), else the problem that ends this connection.
asio::awaitable<std::optional<std::string>> connect_once(const ClientTarget& target, const std::string& client_id,
                                                         const ClientTimings& timings,
                                                         std::shared_ptr<PublishQueue> queue,
                                                         std::shared_ptr<BrokerSignal> stop,
                                                         std::shared_ptr<const ClientEvents> events,
                                                         unsigned& backoff) {
  Opened opened = co_await open_stream(target, timings.connect_timeout, stop);
  if (!opened.socket) co_return opened.problem;
  tcp::socket socket = std::move(*opened.socket);
  error_code ignored;
  // Small packets leave at once instead of waiting for earlier data to be acknowledged. A failure
  // to set this is harmless to the protocol and ignored.
  socket.set_option(tcp::no_delay(true), ignored);

  const std::optional<std::string_view> user =
      target.user_name ? std::optional<std::string_view>(*target.user_name) : std::nullopt;
  const std::optional<std::string_view> password =
      target.password ? std::optional<std::string_view>(*target.password) : std::nullopt;
  const std::string connect = encode_client_connect(client_id, user, password);
  // From here until SUBACK the stop signal is not watched; each step ends by its own timeout
  // instead. A stop set meanwhile is acted on in the first round of run_connected.
  if (auto e = co_await write_before(socket, connect, Clock::now() + timings.write_timeout)) co_return e;

  ReadResult read = co_await read_mqtt_packet(socket, Clock::now() + timings.connack_timeout);
  if (std::holds_alternative<ReadTimedOut>(read)) co_return std::string("Timed out waiting for CONNACK");
  if (auto* e = std::get_if<std::string>(&read)) co_return *e;
  const Packet& connack = std::get<Packet>(read);
  // The second body byte is the return code, so the size must be checked before it is read.
  if (connack.type() != 2 || connack.body.size() < 2) co_return std::string("Unexpected response instead of CONNACK");
  if (auto refused = connack_problem(static_cast<std::uint8_t>(connack.body[1]))) co_return refused;

  if (auto e = co_await write_before(socket, encode_client_subscribe(), Clock::now() + timings.write_timeout))
    co_return e;
  std::string replies;
  if (auto refused = co_await await_suback(socket, timings, *events, replies)) co_return refused;

  // Reset only once the subscription stands. A broker that accepts the TCP connection but refuses
  // the login still meets growing pauses.
  backoff = 1;
  if (events->report) events->report("connected", std::nullopt);
  std::string ended = co_await run_connected(std::move(socket), timings, queue, stop, events, std::move(replies));
  if (stop->is_set()) co_return std::nullopt;
  // An empty ending must become a text, because run_client takes an absent problem as the order to
  // finish.
  co_return ended.empty() ? std::string("Disconnected") : ended;
}

asio::awaitable<void> run_client(ClientTarget target, ClientTimings timings, std::shared_ptr<PublishQueue> queue,
                                 std::shared_ptr<BrokerSignal> stop, std::shared_ptr<BrokerSignal> ended,
                                 std::shared_ptr<const ClientEvents> events) {
  // Drawn once, so every reconnect presents the same id and a broker can replace a session left
  // over from the previous connection.
  const std::string client_id = draw_client_id();
  unsigned backoff = 1;
  while (!stop->is_set()) {
    if (events->report) events->report("connecting", std::nullopt);
    std::optional<std::string> problem =
        co_await connect_once(target, client_id, timings, queue, stop, events, backoff);
    if (!problem || stop->is_set()) break;
    if (events->report) events->report("connecting", std::move(problem));
    // Failures in a row wait 1, 2, 4, 8, 10, 10 and so on, in backoff units. A connection that got
    // through resets the count, so the first wait after it is 1 again.
    const unsigned wait = backoff;
    backoff = std::min(2 * wait, 10u);
    if (co_await wait_for_signal(stop, wait * timings.backoff_unit)) break;
  }
  // Closed before `ended` is set, so whoever waits for `ended` finds the queue no longer
  // receiving.
  queue->close_receiving();
  if (ended) ended->set();
}

asio::awaitable<bool> wait_on_strand(std::shared_ptr<BrokerSignal> signal, Clock::duration limit) {
  auto exec = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(exec, limit);
  std::weak_ptr<asio::steady_timer> weak = timer;
  // The signal may be set on another thread, so the timer is cancelled through the strand. That
  // cancel also cannot slip in between the check below and the start of the wait.
  const std::uint64_t waiter = signal->add_waiter([weak, exec] {
    asio::post(exec, [weak] {
      if (auto t = weak.lock()) t->cancel();
    });
  });
  if (!signal->is_set()) co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  signal->remove_waiter(waiter);
  // Reports the signal's state rather than what woke the wait, so a signal set just as the limit
  // passes still counts.
  co_return signal->is_set();
}

}  // namespace

std::string draw_client_id() {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> draw;
  char hex[9];
  // Eight hex digits and the terminating zero fill the nine bytes exactly. A draw of 42 gives
  // "vanto-0000002a".
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(draw(device)));
  return "vanto-" + std::string(hex);
}

std::optional<std::string> connack_problem(std::uint8_t code) {
  switch (code) {
    case 0:
      return std::nullopt;
    case 1:
      return "Broker refused protocol version";
    case 2:
      return "Broker rejected client identifier";
    case 3:
      return "Broker unavailable";
    case 4:
      return "Bad broker username or password";
    case 5:
      return "Broker rejected client (not authorized)";
    default:
      // The code is promoted to int, so it prints as a number and not as a character: 7 gives
      // "(code 7)".
      return "Broker refused connection (code " + std::to_string(code) + ")";
  }
}

void spawn_mqtt_client(asio::any_io_executor executor, ClientTarget target, ClientTimings timings,
                       std::shared_ptr<PublishQueue> queue, std::shared_ptr<BrokerSignal> stop,
                       std::shared_ptr<BrokerSignal> ended, ClientEvents events) {
  // Every coroutine and posted handler of this client runs on this strand, which is what lets them
  // share state without locks on a multi-threaded executor.
  auto strand = asio::make_strand(executor);
  asio::co_spawn(strand,
                 run_client(std::move(target), timings, std::move(queue), std::move(stop), std::move(ended),
                            std::make_shared<const ClientEvents>(std::move(events))),
                 asio::detached);
}

asio::awaitable<bool> wait_for_signal(std::shared_ptr<BrokerSignal> signal, Clock::duration limit) {
  auto exec = co_await asio::this_coro::executor;
  // The wait gets a strand of its own, so the timer is protected whatever executor the caller runs
  // on; the caller then resumes on its own executor.
  co_return co_await asio::co_spawn(asio::make_strand(exec), wait_on_strand(std::move(signal), limit),
                                    asio::use_awaitable);
}

}  // namespace vanto::mqtt
