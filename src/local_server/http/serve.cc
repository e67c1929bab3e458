#include "local_server/http/serve.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "local_server/http/connection.h"

namespace vanto::http {

namespace asio = boost::asio;

namespace {

// A failed accept (out of descriptors, say) is retried after this pause, so
// the loop neither spins nor gives up serving.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

class ServeTask : public std::enable_shared_from_this<ServeTask> {
 public:
  ServeTask(Listener listener, RequestHandler handler, ServerLimits limits)
      : strand_(asio::make_strand(listener.acceptor.get_executor())),
        acceptor_(std::move(listener.acceptor)),
        handler_(std::make_shared<const RequestHandler>(std::move(handler))),
        limits_(limits) {}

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
    }
  }

  void add_connection(asio::ip::tcp::socket socket) {
    std::uint64_t id = next_id_++;
    auto connection = std::make_shared<Connection>(std::move(socket), handler_, limits_,
                                                   [self = shared_from_this(), id] { self->connection_ended(id); });
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      stopping = stopping_;
      open_.emplace(id, connection);
    }
    connection->start();
    if (stopping) connection->stop();
  }

  // On the connection's strand.
  void connection_ended(std::uint64_t id) {
    bool done;
    {
      std::lock_guard lock(mutex_);
      open_.erase(id);
      done = stopping_ && open_.empty();
    }
    if (done) finish();
  }

  // On the task's strand.
  void begin_stop() {
    if (!acceptor_.is_open()) return;
    boost::system::error_code ec;
    acceptor_.close(ec);
    listener_closed_.send();
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (auto& [id, weak] : open_) {
        if (auto c = weak.lock()) open.push_back(std::move(c));
      }
    }
    for (auto& c : open) c->stop();
    bool done;
    {
      std::lock_guard lock(mutex_);
      done = open_.empty();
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
  std::uint64_t next_id_ = 0;  // on strand_
  OneShot::Sender listener_closed_;

  std::mutex mutex_;
  bool stopping_ = false;                                              // guarded by mutex_
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> open_;  // guarded by mutex_
  OneShot::Sender finished_;                                           // guarded by mutex_
};

}  // namespace

ServeSignals spawn_serve_task(Listener listener, RequestHandler handler, OneShot::Receiver stop, ServerLimits limits) {
  auto task = std::make_shared<ServeTask>(std::move(listener), std::move(handler), limits);
  return task->start(std::move(stop));
}

}  // namespace vanto::http
