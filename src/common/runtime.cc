/*
 * Runs posted functions and coroutines on Boost.Asio event loops, where a work guard keeps run()
 * from returning while the queue is empty. LoopThread ends by releasing its guard and draining the
 * queue, whereas Runtime also stops its context, which abandons handlers still queued.
 */
#include "common/runtime.h"

#include <algorithm>
#include <future>

namespace vanto {

std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

unsigned default_worker_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

LoopThread::LoopThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}

LoopThread::~LoopThread() {
  guard_.reset();
  if (thread_.joinable()) thread_.join();
}

void LoopThread::post(std::function<void()> work) { asio::post(io_, std::move(work)); }

bool LoopThread::is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

void LoopThread::run_and_wait(std::function<void()> work) {
  // Waiting from the loop thread itself would deadlock: the posted work could start only after the
  // wait ended.
  if (is_current()) {
    work();
    return;
  }
  std::promise<void> done;
  post([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(io_.get_executor()), blocking_(blocking_threads == 0 ? 1 : blocking_threads) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {
    // A task that threw has ended; the others go on.
  });
}

// The destructor calls this again after an explicit stop; the emptied worker list leaves no thread
// to join twice.
void Runtime::stop() {
  guard_.reset();
  io_.stop();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace vanto
