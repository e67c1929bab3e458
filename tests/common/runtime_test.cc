/*
 * Runs coroutines on a Runtime and checks what comes back from blocking jobs and from a GUI
 * thread. Each test spawns a task that sets a std::promise, and the test thread blocks on its
 * future, so the assertion compares a finished result. An exception in a job reaches the awaiting
 * task as an error value, while one that leaves a task must not keep a later task from running.
 */
#include "common/runtime.h"

#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(Runtime, BlockingJobsRunOffTheWorkersAndReportFailures) {
  Runtime rt(2, 2);
  std::promise<std::string> out;
  auto task1 = [&]() -> asio::awaitable<void> {
    const auto worker = std::this_thread::get_id();
    auto job_thread = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
    auto failed = co_await rt.run_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
    auto nothing = co_await rt.run_blocking([] {});
    std::string s = (job_thread && *job_thread != worker) ? "elsewhere" : "same";
    // A failed job converts to false and carries the exception's what() text, so this appends "
    // disk on fire".
    s += failed ? " ok" : " " + failed.error();
    s += nothing ? " void" : " ?";
    out.set_value(s);
  };
  rt.spawn(task1());
  EXPECT_EQ(out.get_future().get(), "elsewhere disk on fire void");
}

TEST(Runtime, GuiWorkAnswersTheWaitingTask) {
  Runtime rt(2, 1);
  LoopThread gui;
  std::promise<std::string> out;
  auto task3 = [&]() -> asio::awaitable<void> {
    // The co_await yields whatever the callback passes to done; an empty optional would read as
    // "cancelled" below.
    auto answer = co_await on_gui_thread<std::optional<std::string>>(gui, [&](auto done) {
      EXPECT_TRUE(gui.is_current());
      done(std::optional<std::string>("/chosen"));
    });
    out.set_value(answer.value_or("cancelled"));
  };
  rt.spawn(task3());
  EXPECT_EQ(out.get_future().get(), "/chosen");
}

TEST(Runtime, AThrowingTaskEndsAlone) {
  Runtime rt(1, 1);
  std::promise<int> out;
  auto task5 = []() -> asio::awaitable<void> {
    throw std::runtime_error("x");
    // Unreachable, but it makes the lambda a coroutine. Without it the throw would happen in the
    // call task5(), before spawn() gets a task.
    co_return;
  };
  rt.spawn(task5());
  auto task7 = [&]() -> asio::awaitable<void> {
    out.set_value(7);
    co_return;
  };
  rt.spawn(task7());
  EXPECT_EQ(out.get_future().get(), 7);
}

}  // namespace
}  // namespace vanto

namespace vanto {
namespace {

// Coroutine lambdas here are named and outlive their task: a coroutine's
// captures live in the closure object, not in its frame.

// Jobs that own strings, named before the co_await as the runtime asks.
TEST(Runtime, JobsOwningStringsSurvive) {
  Runtime rt(2, 2);
  LoopThread gui;
  std::promise<std::string> out;
  auto task9 = [&]() -> asio::awaitable<void> {
    const std::string s = "short";
    // Too long for the small-string buffer of the common standard libraries, whereas the five
    // characters of s fit, so the jobs carry both forms of string.
    const std::string l(100, 'l');
    auto job_a = [s] { return s + "!"; };
    auto a = co_await rt.run_blocking(std::move(job_a));
    auto job_b = [l, s] { return l.size() + s.size(); };
    auto b = co_await rt.run_blocking(std::move(job_b));
    auto start = [s](auto done) { done(s); };
    auto c = co_await on_gui_thread<std::string>(gui, std::move(start));
    // "short!" from the first job, 100 + 5 = 105 from the second, then "short" from the GUI
    // thread.
    out.set_value(*a + std::to_string(*b) + c);
  };
  rt.spawn(task9());
  EXPECT_EQ(out.get_future().get(), "short!105short");
}

}  // namespace
}  // namespace vanto
