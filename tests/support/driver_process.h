// The vault-driver tool as a child process, talked to line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace vanto::testing {

class DriverProcess {
 public:
  // `extra_args` follow --data-dir DIR on the command line.
  explicit DriverProcess(const std::filesystem::path& data_dir, std::vector<std::string> extra_args = {});
  ~DriverProcess();  // closes its input and waits for it to end
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Sends {"command": name, "args": args} and returns the answer line parsed;
  // event lines that come before it are kept for next_event.
  json::Value call(std::string_view name, const json::Value& args = json::Object{});
  // The same, returning the answer line as it came.
  std::string call_line(std::string_view name, const json::Value& args = json::Object{});
  // Queues a dialog answer (nothing cancels).
  void answer_dialog(std::optional<std::string> location);

  // The next event line {"event": NAME, "payload": VALUE} of `name`, waiting
  // for it; the events of other names before it are dropped. Throws when none
  // comes in time.
  json::Value next_event(std::string_view name, std::chrono::seconds timeout = std::chrono::seconds(20));

  // Closes the input and returns the exit status.
  int finish();
  // Ends the driver with SIGKILL, as a crash would, and reaps it.
  void kill();

 private:
  void send(const std::string& line);
  std::string read_line(std::chrono::seconds timeout = std::chrono::seconds(60));

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string next_answer_line();

  std::string buffer_;
  std::deque<json::Value> events_;  // event lines read while waiting for an answer
  std::optional<int> status_;
};

// The result of an answer line: the "ok" value, or a failure with the error text.
json::Value ok_of(const json::Value& answer);
std::string error_of(const json::Value& answer);

}  // namespace vanto::testing
