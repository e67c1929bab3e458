// The vault-driver tool as a child process, talked to line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace vanto::testing {

class DriverProcess {
 public:
  explicit DriverProcess(const std::filesystem::path& data_dir);
  ~DriverProcess();  // closes its input and waits for it to end
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Sends {"command": name, "args": args} and returns the answer line parsed.
  json::Value call(std::string_view name, const json::Value& args = json::Object{});
  // The same, returning the answer line as it came.
  std::string call_line(std::string_view name, const json::Value& args = json::Object{});
  // Queues a dialog answer (nothing cancels).
  void answer_dialog(std::optional<std::string> location);

  // Closes the input and returns the exit status.
  int finish();

 private:
  void send(const std::string& line);
  std::string read_line(std::chrono::seconds timeout = std::chrono::seconds(60));

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// The result of an answer line: the "ok" value, or a failure with the error text.
json::Value ok_of(const json::Value& answer);
std::string error_of(const json::Value& answer);

}  // namespace vanto::testing
