// One instance per user. The first instance holds an exclusive flock on
// instance.lock in the data folder, listens on a loopback port for a
// one-line wake request and publishes the port and a random token in
// instance.json. A later start finds the lock held, asks the running
// instance to come forward and ends.
//
// Wake line protocol: the client connects to 127.0.0.1:port and sends
// "WAKE " + token + "\n"; the listener answers "OK\n" when the token
// matches and closes the connection in every case.
//
// The token is a secret: it lives in memory and in instance.json (mode
// 0600) only, and is never logged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "common/file_io.h"
#include "common/json/record.h"

namespace vanto {

// The content of instance.json.
struct InstanceInfo {
  std::uint16_t port = 0;  // the listener's port on 127.0.0.1; 0 when it could not be read back
  std::string token;       // 32 lower-case hex digits; the probe sends no other form
  std::uint32_t pid = 0;   // the first instance's process id; read, never used

  friend bool operator==(const InstanceInfo&, const InstanceInfo&) = default;
};
// All three members required, a repeated one refused, unknown ones
// skipped; `port` and `pid` must fit their widths. Written in this order.
VANTO_JSON_RECORD(InstanceInfo, (port, token, pid))
// The text of instance.json: compact, without a final line feed.
std::string instance_info_text(const InstanceInfo& info);

// Limits of one wake probe.
struct ProbeLimits {
  std::chrono::milliseconds connect{400};
  std::chrono::milliseconds io{500};  // the receive and the send time-out, each
};

// Reads `info_path` (an instance.json), sends the wake request to the
// listener it names and returns true when the first reply line (at most 64
// bytes), trimmed, is exactly "OK". Every failure (no or bad file, port 0,
// empty token, refused or slow connection, silence, another answer) is
// false. Blocks for at most about connect + 2 * io. Only a regular
// instance.json (not a link) of at most 4096 bytes is read, and only a
// token of the written form (32 lower-case hex digits) is sent.
bool probe_running_instance(const std::filesystem::path& info_path, const ProbeLimits& limits = {});

// The first instance's hold: the open instance.lock (closing it drops the
// flock) and the wake listener. Destroying the guard releases it: the
// listener is stopped, instance.json removed and the lock descriptor
// closed. Move-only; a moved-from guard holds nothing.
class InstanceGuard {
 public:
  // `stop` is shared with the listener thread; when there is no listener,
  // `port` is 0 and `stop` is already set.
  InstanceGuard(fileio::File lock_file, std::filesystem::path info_path, std::uint16_t port,
                std::shared_ptr<std::atomic<bool>> stop);
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&& other) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard() { release(); }

  std::uint16_t port() const { return port_; }  // 0 when nobody listens
  const std::filesystem::path& info_path() const { return info_path_; }

 private:
  void release() noexcept;

  fileio::File lock_file_;           // may hold no flock (see acquire_single_instance)
  std::filesystem::path info_path_;  // instance.json
  std::uint16_t port_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;  // null once released or moved from
};

// acquire_single_instance's outcome when this process is not the first:
// another instance holds the lock, or answered the probe.
struct AnotherInstanceRuns {};

struct SingleInstanceOptions {
  ProbeLimits probe;
  std::chrono::milliseconds probe_pause{75};     // before each retry, and once after the last
  std::chrono::milliseconds serve_timeout{500};  // per wake connection, receive and send each
};

// Takes the single-instance lock in `data_dir` (which must exist).
// - The lock is held by another process: probes its instance.json up to
//   four times, a pause before each retry and one after the fourth silent
//   probe, stopping at the first answer; then AnotherInstanceRuns.
// - Locking fails for another reason: one probe; an answer gives
//   AnotherInstanceRuns, silence makes this process the first instance,
//   holding the lock file without a lock.
// - First instance: binds a listener on 127.0.0.1 (a port of the system's
//   choice), writes instance.json {port, token, pid} with a fresh token
//   (through instance.json.tmp, mode 0600, fsync, rename; a failure is
//   ignored) and starts a detached thread running serve_wake_requests,
//   which calls `on_wake` (on that thread) for each matching wake line.
//   When no listener can be bound or its thread cannot start, the guard
//   has port 0 and no instance.json is left.
// The error is the operating system's text when instance.lock cannot be
// opened (created with mode 0666 when missing).
std::expected<std::variant<InstanceGuard, AnotherInstanceRuns>, std::string> acquire_single_instance(
    const std::filesystem::path& data_dir, std::function<void()> on_wake, const SingleInstanceOptions& options = {});

// The listener thread's body: accepts connections on `listener` one at a
// time and answers matching wake lines until it sees `stop` set after an
// accept; then closes the listener. Each connection gets `timeout` for
// receiving and for sending, and one line of at most 128 bytes is read.
void serve_wake_requests(fileio::File listener, std::string token, std::shared_ptr<std::atomic<bool>> stop,
                         std::function<void()> on_wake, std::chrono::milliseconds timeout);

// The program's service: the guard while this process holds it. Destroying
// the state releases the guard.
struct SingleInstanceGuard {
  SingleInstanceGuard() = default;
  explicit SingleInstanceGuard(std::optional<InstanceGuard> g) : guard(std::move(g)) {}
  ~SingleInstanceGuard();

  std::mutex mutex;
  std::optional<InstanceGuard> guard;  // guarded by mutex; empty once released
};

// Takes the guard out of the state and releases it: sets the listener's
// stop flag and wakes it with a loopback connection (100 ms at most),
// removes instance.json and closes instance.lock. Does nothing when the
// state holds no guard, so only the first of several calls acts. Errors
// are ignored. Callable from any thread.
void release_single_instance(SingleInstanceGuard& state);

}  // namespace vanto
