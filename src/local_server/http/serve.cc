#include "local_server/http/serve.h"

#include <cstdint>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "local_server/http/connection.h"
#include "local_server/http/connection_table.h"

namespace vanto::http {

namespace asio = boost::asio;

namespace {

// A failed accept (out of descriptors, say) is retried after this pause, so
// the loop neither spins nor gives up serving.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};
// After each accept the connections already queued are taken at once, up
// to this many, so that a burst does not fill the listen queue (whose
// overflow costs a client a second's retransmission).
constexpr int kAcceptBurst = 64;

class ServeTask : public std::enable_shared_from_this<ServeTask> {
 public:
  ServeTask(Listener listener, RequestHandler handler, ServerLimits limits)
      : strand_(asio::make_strand(listener.acceptor.get_executor())),
        acceptor_(std::move(listener.acceptor)),
        handler_(std::make_shared<const RequestHandler>(std::move(handler))),
        limits_(limits),
        table_(std::make_shared<ConnectionTable>(limits_)) {
    boost::system::error_code ec;
    acceptor_.non_blocking(true, ec);  // the burst's accepts must not wait
  }

  ServeSignals start(OneShot::Receiver stop) {
    auto [closed_tx, closed_rx] = OneShot::make();
    auto [finished_tx, finished_rx] = OneShot::make();
    listener_closed_ = std::move(closed_tx);
    finished_ = std::move(finished_tx);
    asio::co_spawn(strand_, accept_loop(shared_from_this()), asio::detached);
    stop.on_fire([self = shared_from_this()] { asio::dispatch(self->strand_, [self] { self->begin_stop(); }); });
    return {closed_rx, finished_rx};
  }

 private:
  asio::awaitable<void> accept_loop(std::shared_ptr<ServeTask> /*keeps this alive*/) {
    while (acceptor_.is_open()) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(acceptor_.get_executor()),
                                                          asio::as_tuple(asio::use_awaitable));
      if (!acceptor_.is_open()) break;
      if (ec) {
        asio::steady_timer pause(strand_, kAcceptRetryPause);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      add_connection(std::move(socket));
      for (int i = 0; i < kAcceptBurst && acceptor_.is_open(); ++i) {
        asio::ip::tcp::socket next(asio::make_strand(acceptor_.get_executor()));
        acceptor_.accept(next, ec);
        if (ec) break;  // none queued (would block), or the same failure the next async accept meets
        add_connection(std::move(next));
      }
    }
  }

  void add_connection(asio::ip::tcp::socket socket) {
    std::shared_ptr<ConnectionTable::Slot> slot = table_->admit(socket.native_handle());
    if (!slot) {
      boost::system::error_code ignored;
      socket.close(ignored);  // no room: it takes nothing from those served
      return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), handler_, limits_, table_, slot,
                                                   [self = shared_from_this(), slot] { self->connection_ended(slot); });
    table_->attach(*slot, connection);
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      stopping = stopping_;
    }
    connection->start();
    if (stopping) connection->stop();
  }

  // On the connection's strand.
  void connection_ended(const std::shared_ptr<ConnectionTable::Slot>& slot) {
    table_->release(slot);
    bool done;
    {
      std::lock_guard lock(mutex_);
      done = stopping_ && table_->size() == 0;
    }
    if (done) finish();
  }

  // On the task's strand.
  void begin_stop() {
    if (!acceptor_.is_open()) return;
    boost::system::error_code ec;
    acceptor_.close(ec);
    listener_closed_.send();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    for (auto& c : table_->connections()) c->stop();
    bool done;
    {
      std::lock_guard lock(mutex_);
      done = table_->size() == 0;
    }
    if (done) finish();
  }

  void finish() {
    std::lock_guard lock(mutex_);
    finished_.send();  // a second send does nothing
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::ip::tcp::acceptor acceptor_;               // used on strand_ only
  std::shared_ptr<const RequestHandler> handler_;  // shared with every connection
  const ServerLimits limits_;
  std::shared_ptr<ConnectionTable> table_;  // every open connection and what it holds
  OneShot::Sender listener_closed_;

  std::mutex mutex_;
  bool stopping_ = false;     // guarded by mutex_
  OneShot::Sender finished_;  // guarded by mutex_
};

}  // namespace

ServeSignals spawn_serve_task(Listener listener, RequestHandler handler, OneShot::Receiver stop, ServerLimits limits) {
  auto task = std::make_shared<ServeTask>(std::move(listener), std::move(handler), limits);
  return task->start(std::move(stop));
}

}  // namespace vanto::http
