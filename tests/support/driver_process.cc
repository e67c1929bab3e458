/*
 * Runs the driver as a child process and exchanges lines of text with it over two pipes. Commands
 * go out as JSON through send; read_line cuts whole lines from a buffer, and next_answer_line
 * queues the event lines it meets until an answer comes. next_event looks through that queue
 * before it reads on. A broken exchange is reported by an exception, and finish, which the
 * destructor and kill also use, closes the pipes and collects the exit status.
 */
#include "support/driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "common/json/writer.h"

extern char** environ;

namespace vanto::testing {

DriverProcess::DriverProcess(const std::filesystem::path& data_dir, std::vector<std::string> extra_args) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child. If the child held a write end of its
  // own stdin, closing ours would not give it end of file. The copies made as 0 and 1 do not carry
  // the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string dir = data_dir.string();
  std::vector<const char*> argv = {VANTO_DRIVER_PATH, "--data-dir", dir.c_str()};
  for (const std::string& a : extra_args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, VANTO_DRIVER_PATH, &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
    throw std::runtime_error("could not start the driver");
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends; while it held out[1], read would not report the end of
  // the driver's output.
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

DriverProcess::~DriverProcess() {
  if (!status_) finish();
}

int DriverProcess::finish() {
  if (status_) return *status_;
  // Gives the driver end of file on its stdin. The wait below has no time limit, so it relies on
  // the driver exiting by itself or having been killed.
  if (to_child_ >= 0) close(to_child_);
  to_child_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  if (from_child_ >= 0) close(from_child_);
  from_child_ = -1;
  // A death by signal becomes 128 plus its number, as in a shell: after kill, 128 + 9 = 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *status_;
}

void DriverProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(to_child_, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("the driver stopped reading");
    done += static_cast<std::size_t>(n);
  }
}

std::string DriverProcess::read_line(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One read can bring several lines or part of one; the remainder stays in buffer_ for the next
    // call.
    if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no answer from the driver");
    pollfd p{from_child_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the driver ended");
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

void DriverProcess::kill() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  finish();
}

namespace {
bool is_event_line(std::string_view line) { return line.starts_with("{\"event\":"); }
}  // namespace

std::string DriverProcess::next_answer_line() {
  for (;;) {
    std::string line = read_line();
    if (!is_event_line(line)) return line;
    auto event = json::parse(line);
    if (!event) throw std::runtime_error("the driver's event line is no JSON: " + line);
    events_.push_back(std::move(*event));
  }
}

json::Value DriverProcess::next_event(std::string_view name, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Events with another name are dropped on the way, so events must be asked for in the order
    // they arrive.
    while (!events_.empty()) {
      json::Value e = std::move(events_.front());
      events_.pop_front();
      const json::Value* n = e.find("event");
      const json::Value* payload = e.find("payload");
      if (n && n->is_string() && n->as_string() == name) return payload ? *payload : json::Value();
    }
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    // Waits at least one second for a line, so the total can exceed the timeout.
    std::string line = read_line(std::max(left, std::chrono::seconds(1)));
    if (!is_event_line(line)) throw std::runtime_error("an answer came while waiting for an event: " + line);
    auto event = json::parse(line);
    if (!event) throw std::runtime_error("the driver's event line is no JSON: " + line);
    events_.push_back(std::move(*event));
  }
}

std::string DriverProcess::call_line(std::string_view name, const json::Value& args) {
  send(json::to_compact(json::Object{{"command", name}, {"args", args}}));
  return next_answer_line();
}

json::Value DriverProcess::call(std::string_view name, const json::Value& args) {
  auto v = json::parse(call_line(name, args));
  if (!v) throw std::runtime_error("the driver's answer is no JSON: " + v.error().to_string());
  return std::move(*v);
}

void DriverProcess::answer_dialog(std::optional<std::string> location) {
  send(json::to_compact(json::Object{{"dialogAnswer", location ? json::Value(*location) : json::Value()}}));
}

json::Value ok_of(const json::Value& answer) {
  const json::Value* ok = answer.find("ok");
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded and the
  // test goes on with a default Value.
  EXPECT_NE(ok, nullptr) << json::to_compact(answer);
  return ok ? *ok : json::Value();
}

std::string error_of(const json::Value& answer) {
  const json::Value* e = answer.find("error");
  EXPECT_NE(e, nullptr) << json::to_compact(answer);
  return e && e->is_string() ? std::string(e->as_string()) : std::string();
}

}  // namespace vanto::testing
