// The asynchronous runtime: a pool of worker threads for tasks (C++
// coroutines on Boost.Asio), timers and sockets, a separate pool for
// blocking jobs (file work, blocking sockets), and a way to run work on the
// GUI thread.
//
// Tasks never block a worker: file work goes to the blocking pool with
// run_blocking, GUI work (dialogs) to the GUI thread with on_gui_thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vanto {

namespace asio = boost::asio;

// The thread that runs the window event loop. The GTK main loop implements
// it in the program; tests and tools use LoopThread.
class GuiThread {
 public:
  virtual ~GuiThread() = default;
  // Runs `work` on the GUI thread, in the order posted. Callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  // Whether the caller is on the GUI thread.
  virtual bool is_current() const = 0;
};

// A plain thread with a queue, standing in for the GUI thread.
class LoopThread : public GuiThread {
 public:
  LoopThread();
  ~LoopThread() override;  // runs what was posted before, then ends
  void post(std::function<void()> work) override;
  bool is_current() const override;
  // Runs `work` on the loop thread and waits for it.
  void run_and_wait(std::function<void()> work);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// The pool sizes the program uses: a worker per core (at least two), and a
// fixed pool for blocking jobs, so that slow disks or dialogs waiting on
// files never starve the workers.
unsigned default_worker_threads();
inline constexpr unsigned kBlockingThreads = 16;

// The GUI thread as an event loop run by the caller's own thread (a tool's
// main thread, say): run() serves posted work and timers until stop().
class CallerLoop : public GuiThread {
 public:
  CallerLoop() : guard_(io_.get_executor()) {}
  void post(std::function<void()> work) override { asio::post(io_, std::move(work)); }
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  asio::io_context& io() { return io_; }
  void run() {
    owner_ = std::this_thread::get_id();
    io_.run();
  }
  void stop() {
    guard_.reset();
    io_.stop();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread::id owner_;
};

// The result of a blocking job: its value, or the text of why it did not
// complete (it threw or was dropped at shutdown).
template <class T>
using JobResult = std::expected<T, std::string>;

class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking_threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();  // stops both pools and joins their threads

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& io() { return io_; }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a detached task on the workers; an exception escaping it is
  // caught and ends only that task.
  void spawn(asio::awaitable<void> task);

  // Runs f() on the blocking pool; the awaiting task resumes on its own
  // executor with f's result, or with the failure text when f threw.
  //
  // Name the job before awaiting it (auto job = [...] {...};
  // co_await rt.run_blocking(std::move(job));): g++ 12 mishandles temporaries
  // that own memory (a lambda capturing a std::string) in the operand of a
  // co_await and frees them twice. The same holds for on_gui_thread.
  template <class F>
  asio::awaitable<JobResult<std::invoke_result_t<F>>> run_blocking(F f);

  void stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

// The text of an exception, for job failures.
std::string exception_text(std::exception_ptr e);

namespace detail {

// The job as a coroutine on the blocking pool.
template <class R, class F>
asio::awaitable<JobResult<R>> blocking_job(F f) {
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      co_return JobResult<void>{};
    } else {
      co_return JobResult<R>(f());
    }
  } catch (...) {
    co_return std::unexpected(exception_text(std::current_exception()));
  }
}

}  // namespace detail

template <class F>
asio::awaitable<JobResult<std::invoke_result_t<F>>> Runtime::run_blocking(F f) {
  using R = std::invoke_result_t<F>;
  return asio::co_spawn(blocking_, detail::blocking_job<R, F>(std::move(f)), asio::use_awaitable);
}

// Runs start(done) on the GUI thread, where `start` begins something that
// answers later by calling done(value) exactly once on any thread (a dialog,
// say); the awaiting task resumes on its own executor with that value.
template <class T, class Start>
asio::awaitable<T> on_gui_thread(GuiThread& gui, Start start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [&gui](auto handler, Start start) {
        auto exec = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        gui.post([shared, exec, start = std::move(start)]() mutable {
          start([shared, exec](T value) {
            asio::post(exec, [shared, value = std::move(value)]() mutable { (*shared)(std::move(value)); });
          });
        });
      },
      asio::use_awaitable, std::move(start));
}

}  // namespace vanto
