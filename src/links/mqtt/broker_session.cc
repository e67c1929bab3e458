#include "links/mqtt/broker_session.h"

#include <sodium.h>

#include <unordered_set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/diag_log.h"
#include "links/mqtt/device_table.h"
#include "links/mqtt/framing.h"
#include "links/mqtt/routing.h"

namespace vanto::mqtt {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string connack(std::uint8_t code) { return std::string{'\x20', '\x02', '\x00', static_cast<char>(code)}; }

std::string reply_with_id(char first, std::uint16_t id) {
  std::string out{first, '\x02'};
  put_u16(out, id);
  return out;
}

// Constant-time equality of two secrets of any lengths: their hashes are compared.
bool same_secret(std::string_view a, std::string_view b) {
  unsigned char ha[crypto_generichash_BYTES], hb[crypto_generichash_BYTES];
  crypto_generichash(ha, sizeof ha, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
  crypto_generichash(hb, sizeof hb, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
  return sodium_memcmp(ha, hb, sizeof ha) == 0;
}

enum class Ending { none, read_failed, protocol, disconnect, idle, write_failed, queue_closed, kicked, stopped };

// One registered connection's packet loop. Every member is touched only on
// the socket's strand.
struct Connection {
  Connection(tcp::socket s, std::shared_ptr<BrokerState> st, Registration reg, std::optional<Will> w)
      : socket(std::move(s)),
        state(std::move(st)),
        connId(reg.connId),
        outbound(std::move(reg.outbound)),
        kick(std::move(reg.kick)),
        will(std::move(w)),
        wake(socket.get_executor()),
        idle_timer(socket.get_executor()),
        writer_done(socket.get_executor()),
        replay_sent(socket.get_executor()) {}

  tcp::socket socket;
  std::shared_ptr<BrokerState> state;
  std::uint64_t connId;
  std::shared_ptr<OutboundQueue> outbound;
  std::shared_ptr<BrokerSignal> kick;
  std::optional<Will> will;
  Clock::duration idle{};  // the client's keep-alive limit, or the broker's maximum
  Clock::time_point idle_deadline;
  // The rest of a SUBSCRIBE's retained replay; while there is one, the
  // reader takes no further packet from the client.
  std::optional<RetainedReplay> replay;
  std::unordered_set<std::uint16_t> qos2_ids;  // received, not yet released by PUBREL
  bool no_will = false;
  bool stopping = false;
  Ending ending = Ending::none;
  bool writer_running = true;
  asio::cancellation_signal read_cancel;
  asio::steady_timer wake;         // the writer waits on it for the queue
  asio::steady_timer idle_timer;   // the watchdog's
  asio::steady_timer writer_done;  // the drain waits on it for the writer
  asio::steady_timer replay_sent;  // the reader waits on it for the replay

  void end(Ending why) {
    if (ending != Ending::none) return;
    ending = why;
    read_cancel.emit(asio::cancellation_type::terminal);
    idle_timer.cancel();
    wake.cancel();
    replay_sent.cancel();
  }
  // Queues more of the replay; false when nothing more could be queued.
  bool continue_replay() {
    auto complete = continue_retained_replay(*state, connId, *replay);
    if (!complete) {
      end(Ending::queue_closed);
      return false;
    }
    if (*complete) {
      replay.reset();
      replay_sent.cancel();
    }
    return true;
  }
  void on_stop() {
    no_will = true;
    if (ending != Ending::none) return;
    stopping = true;
    end(Ending::stopped);
  }
  void on_kick() {
    no_will = true;
    end(Ending::kicked);
  }
};

// Writes what the queue holds, each batch in one write, and tops the queue
// up from a pending retained replay once it is empty. After the broker's
// stop it writes what is already queued and ends.
asio::awaitable<void> run_writer(std::shared_ptr<Connection> c) {
  std::string batch;
  while (true) {
    if (!c->outbound->take_all(batch)) {
      c->end(Ending::queue_closed);
      break;
    }
    if (c->ending != Ending::none && !c->stopping) break;
    if (batch.empty()) {
      if (c->ending != Ending::none) break;
      if (c->replay && c->continue_replay()) continue;
      c->wake.expires_at(Clock::time_point::max());
      co_await c->wake.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    // Most batches fit in the socket's buffer: written at once, with no
    // timer to arm and no completion to wait for. Only a rest waits.
    boost::system::error_code ec;
    std::size_t sent = c->socket.write_some(asio::buffer(batch), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) {
      ec = {};
      sent = 0;
    }
    if (ec) {
      c->end(Ending::write_failed);
      break;
    }
    if (sent == batch.size()) continue;
    // While draining, the drain's own bound covers every write.
    const auto limit = c->stopping ? kStopDrain : kWriteTimeout;
    if (!co_await write_with_timeout(c->socket, std::string_view(batch).substr(sent), limit)) {
      c->end(Ending::write_failed);
      break;
    }
  }
  std::string().swap(batch);
  c->writer_running = false;
  c->writer_done.cancel();
}

asio::awaitable<void> run_idle_watchdog(std::shared_ptr<Connection> c) {
  while (c->ending == Ending::none) {
    c->idle_timer.expires_at(c->idle_deadline);
    co_await c->idle_timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (c->ending != Ending::none) co_return;
    if (Clock::now() < c->idle_deadline) continue;
    // The client's packets wait unread while a replay is being sent.
    if (c->replay) {
      c->idle_deadline = Clock::now() + c->idle;
      continue;
    }
    c->end(Ending::idle);
  }
}

void dispatch(Connection& c, std::uint8_t first, std::string_view body) {
  BrokerState& state = *c.state;
  switch (first >> 4) {
    case 3: {
      auto publish = parse_publish(first, body);
      if (!publish) return c.end(Ending::protocol);
      track_client_activity(state, c.connId, publish->topic, publish->payload);
      if (publish->qos == 1) {
        if (!c.outbound->try_send(reply_with_id('\x40', *publish->packet_id))) return c.end(Ending::queue_closed);
      } else if (publish->qos == 2) {
        if (!c.outbound->try_send(reply_with_id('\x50', *publish->packet_id))) return c.end(Ending::queue_closed);
        // A repeated QoS 2 PUBLISH is answered but not delivered again.
        if (!c.qos2_ids.insert(*publish->packet_id).second) return;
      }
      accept_client_publish(state, publish->topic, publish->payload, publish->qos, publish->retain);
      return;
    }
    case 4:  // PUBACK
    case 7:  // PUBCOMP
      if (body.size() != 2) c.end(Ending::protocol);
      return;
    case 6: {  // PUBREL
      if (first != 0x62 || body.size() != 2) return c.end(Ending::protocol);
      const auto id =
          static_cast<std::uint16_t>((static_cast<std::uint8_t>(body[0]) << 8) | static_cast<std::uint8_t>(body[1]));
      c.qos2_ids.erase(id);
      if (!c.outbound->try_send(reply_with_id('\x70', id))) c.end(Ending::queue_closed);
      return;
    }
    case 8: {
      if (first != 0x82) return c.end(Ending::protocol);
      auto request = parse_subscribe(body);
      if (!request) return c.end(Ending::protocol);
      auto replay = handle_subscribe(state, c.connId, *request);
      if (!replay) return c.end(Ending::queue_closed);
      c.replay = std::move(*replay);
      return;
    }
    case 10: {
      if (first != 0xA2) return c.end(Ending::protocol);
      auto request = parse_unsubscribe(body);
      if (!request || !handle_unsubscribe(state, c.connId, *request)) c.end(Ending::protocol);
      return;
    }
    case 12:
      if (first != 0xC0 || !body.empty()) return c.end(Ending::protocol);
      track_client_activity(state, c.connId, std::nullopt, std::nullopt);
      if (!c.outbound->try_send(std::string_view("\xD0\x00", 2))) c.end(Ending::queue_closed);
      return;
    case 14:
      // A DISCONNECT with wrong flags or a body counts as an abrupt loss.
      if (first != 0xE0 || !body.empty()) return c.end(Ending::protocol);
      c.no_will = true;
      return c.end(Ending::disconnect);
    default:  // a second CONNECT, or a packet only a broker sends
      return c.end(Ending::protocol);
  }
}

// Reads and dispatches until the connection ends.
asio::awaitable<void> run_reader(std::shared_ptr<Connection> c) {
  std::string buffer;
  buffer.reserve(kReadChunk);
  while (c->ending == Ending::none) {
    const std::size_t old = buffer.size();
    buffer.resize(old + kReadChunk);
    auto [ec, n] = co_await c->socket.async_read_some(
        asio::buffer(buffer.data() + old, kReadChunk),
        asio::bind_cancellation_slot(c->read_cancel.slot(), asio::as_tuple(asio::use_awaitable)));
    buffer.resize(old + n);
    if (c->ending != Ending::none) break;
    if (ec || n == 0) {
      c->end(Ending::read_failed);
      break;
    }
    c->idle_deadline = Clock::now() + c->idle;
    std::size_t offset = 0;
    while (c->ending == Ending::none) {
      const std::string_view rest = std::string_view(buffer).substr(offset);
      auto frame = find_frame(rest);
      if (!frame) {
        c->end(Ending::protocol);
        break;
      }
      if (!*frame) break;
      dispatch(*c, static_cast<std::uint8_t>(rest[0]),
               rest.substr((*frame)->header, (*frame)->total - (*frame)->header));
      offset += (*frame)->total;
      // The writer sends the rest of a replay as the client reads it, and
      // ends this wait (so does the connection's end).
      if (c->replay && c->ending == Ending::none) {
        c->replay_sent.expires_at(Clock::time_point::max());
        co_await c->replay_sent.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
    buffer.erase(0, offset);
    // Only what is left once whole packets are out counts against the cap,
    // so a near-maximum packet followed by more bytes never closes the connection.
    if (buffer.size() > kReceiveBufferCap) c->end(Ending::protocol);
  }
}

asio::awaitable<void> run_packet_loop(std::shared_ptr<Connection> c, std::shared_ptr<BrokerSignal> stop) {
  auto exec = c->socket.get_executor();
  std::weak_ptr<Connection> weak = c;
  // A closed queue (overflowed, or the session removed) ends the
  // connection even while the writer is stuck in a write.
  c->outbound->set_notifier([weak, exec] {
    asio::post(exec, [weak] {
      auto c = weak.lock();
      if (!c) return;
      if (c->outbound->overflowed()) c->end(Ending::queue_closed);
      c->wake.cancel();
    });
  });
  const std::uint64_t stop_waiter = stop->add_waiter([weak, exec] {
    asio::post(exec, [weak] {
      if (auto c = weak.lock()) c->on_stop();
    });
  });
  const std::uint64_t kick_waiter = c->kick->add_waiter([weak, exec] {
    asio::post(exec, [weak] {
      if (auto c = weak.lock()) c->on_kick();
    });
  });
  boost::system::error_code ignored;
  c->socket.non_blocking(true, ignored);  // for the writer's immediate writes
  asio::co_spawn(exec, run_writer(c), asio::detached);
  asio::co_spawn(exec, run_idle_watchdog(c), asio::detached);

  co_await run_reader(c);

  stop->remove_waiter(stop_waiter);
  c->kick->remove_waiter(kick_waiter);
  if (c->stopping) {
    const auto drained_by = Clock::now() + kStopDrain;
    if (c->writer_running) {
      // The writer cancels this wait when it has written what was queued.
      c->writer_done.expires_at(drained_by);
      co_await c->writer_done.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    // Closing with the client's unread bytes (its PUBACKs, say) would send a
    // reset, and the client would lose the announcements just written: the
    // sending side is shut first and the client's close awaited, bounded.
    c->socket.shutdown(tcp::socket::shutdown_send, ignored);
    while (std::holds_alternative<Packet>(co_await read_mqtt_packet(c->socket, drained_by))) {
    }
  }
  c->socket.shutdown(tcp::socket::shutdown_both, ignored);
  c->socket.close(ignored);
  c->wake.cancel();

  remove_broker_session(*c->state, c->connId);
  if (c->will && !c->no_will && !c->kick->is_set() && !stop->is_set()) {
    accept_client_publish(*c->state, c->will->topic, c->will->payload, c->will->qos1 ? 1 : 0, c->will->retain);
  }
}

struct CountGuard {
  std::shared_ptr<OpenConnectionCount> open;
  ~CountGuard() { open->fetch_sub(1); }
};

asio::awaitable<void> accept_loop(asio::any_io_executor base, std::shared_ptr<tcp::acceptor> listener,
                                  std::shared_ptr<BrokerSignal> stop, std::shared_ptr<OpenConnectionCount> open,
                                  std::shared_ptr<BrokerState> state, std::shared_ptr<BrokerSignal> ended) {
  auto exec = co_await asio::this_coro::executor;
  const std::uint64_t waiter = stop->add_waiter([listener, exec] {
    asio::post(exec, [listener] {
      boost::system::error_code ignored;
      listener->close(ignored);
    });
  });
  asio::steady_timer pause(exec);
  while (!stop->is_set()) {
    auto [ec, socket] = co_await listener->async_accept(asio::make_strand(base), asio::as_tuple(asio::use_awaitable));
    if (stop->is_set()) break;
    if (ec) {
      log_diag_event(DiagLevel::warn, "brq2_broker_accept_failed", json::Object{{"error", ec.message()}});
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (open->fetch_add(1) >= state->limits.max_open_connections) {
      open->fetch_sub(1);
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::string ip = socket.remote_endpoint(ignored).address().to_string();
    auto session_exec = socket.get_executor();
    asio::co_spawn(session_exec, run_broker_session(std::move(socket), std::move(ip), state, stop, open),
                   asio::detached);
  }
  stop->remove_waiter(waiter);
  boost::system::error_code ignored;
  listener->close(ignored);
  if (ended) ended->set();
}

}  // namespace

asio::awaitable<bool> write_with_timeout(tcp::socket& stream, std::string_view bytes,
                                         std::chrono::steady_clock::duration timeout) {
  // The timer's handler holds only the signal, never the stream, so it may
  // run after the writer has gone.
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::steady_timer timer(stream.get_executor(), timeout);
  timer.async_wait([signal](boost::system::error_code ec) {
    if (!ec) signal->emit(asio::cancellation_type::terminal);
  });
  auto [ec, n] =
      co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                 asio::bind_cancellation_slot(signal->slot(), asio::as_tuple(asio::use_awaitable)));
  timer.cancel();
  co_return !ec;
}

std::string async_listener_error(std::string_view error) {
  return "Could not start async MQTT listener: " + std::string(error);
}

bool broker_admits(const BrokerState& state, const ConnectRequest& connect) {
  if (!state.credentials) return true;
  if (!connect.user_name) return false;
  const bool user_ok = same_secret(*connect.user_name, state.credentials->user_name);
  const bool password_ok = same_secret(connect.password.value_or(std::string()), state.credentials->password);
  return user_ok && password_ok;
}

std::chrono::seconds idle_limit(std::uint16_t keep_alive) {
  const std::uint64_t k = keep_alive;
  return std::chrono::seconds(k + k / 2 + 5);
}

void spawn_broker_accept_loop(asio::any_io_executor executor, tcp::acceptor listener,
                              std::shared_ptr<BrokerSignal> stop, std::shared_ptr<OpenConnectionCount> open,
                              std::shared_ptr<BrokerState> state, std::shared_ptr<BrokerSignal> ended) {
  if (sodium_init() < 0) {
    // Hashing needs no initialisation; sodium_init only picks faster routines.
  }
  auto strand = asio::make_strand(executor);
  const auto protocol = listener.local_endpoint().protocol();
  auto moved = std::make_shared<tcp::acceptor>(strand, protocol, listener.release());
  asio::co_spawn(
      strand,
      accept_loop(executor, std::move(moved), std::move(stop), std::move(open), std::move(state), std::move(ended)),
      asio::detached);
}

asio::awaitable<void> run_broker_session(tcp::socket stream, std::string ip, std::shared_ptr<BrokerState> state,
                                         std::shared_ptr<BrokerSignal> stop,
                                         std::shared_ptr<OpenConnectionCount> open) {
  CountGuard count{std::move(open)};
  auto first = co_await read_mqtt_packet(stream, Clock::now() + kConnectTimeout);
  auto* packet = std::get_if<Packet>(&first);
  if (!packet || packet->first != 0x10) co_return;

  auto connect = parse_connect(packet->body);
  if (!connect) {
    if (connect.error().connack_code) co_await write_with_timeout(stream, connack(*connect.error().connack_code));
    co_return;
  }
  if (!broker_admits(*state, *connect)) {
    co_await write_with_timeout(stream, connack(kConnackNotAuthorised));
    co_return;
  }
  auto registration = register_broker_session(*state, connect->client_id, ip);
  if (!registration) {
    co_await write_with_timeout(stream, connack(kConnackUnavailable));
    co_return;
  }
  if (!co_await write_with_timeout(stream, connack(0))) {
    remove_broker_session(*state, registration->connId);
    co_return;
  }
  auto c = std::make_shared<Connection>(std::move(stream), state, std::move(*registration), std::move(connect->will));
  c->idle = connect->keep_alive == 0
                ? Clock::duration(state->limits.max_idle)
                : std::min<Clock::duration>(idle_limit(connect->keep_alive), state->limits.max_idle);
  c->idle_deadline = Clock::now() + c->idle;
  co_await run_packet_loop(std::move(c), std::move(stop));
}

}  // namespace vanto::mqtt
