// A real server on 127.0.0.1 (port 0) and real clients for the HTTP layer's
// tests: libcurl for ordinary requests and event streams, a raw socket for
// clients that misbehave on purpose.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/one_shot.h"
#include "common/runtime.h"
#include "local_server/http/handler.h"
#include "local_server/http/serve.h"
#include "local_server/http/server_limits.h"

namespace vanto::http::testing {

using namespace std::chrono_literals;

class TestServer {
 public:
  TestServer(RequestHandler handler, ServerLimits limits = {});
  ~TestServer();  // stops the server and waits for it (bounded)

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  // Fires the stop signal.
  void stop();
  // Whether every connection has closed, within `timeout`.
  bool wait_finished(std::chrono::milliseconds timeout);
  Runtime& runtime() { return runtime_; }

 private:
  Runtime runtime_{2, 2};
  std::uint16_t port_ = 0;
  std::optional<OneShot::Sender> stop_;
  ServeSignals signals_;
};

struct Reply {
  long status = 0;                             // 0 when the transfer failed
  std::string error;                           // libcurl's text when it failed
  std::map<std::string, std::string> headers;  // names lower case
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct FormField {
  std::string name;
  std::string value;
  std::string filename = {};  // set: sent as a file part
};

// One request with libcurl. `headers` are "Name: value" lines.
Reply request(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
              const std::optional<std::string>& body = std::nullopt);
// A multipart/form-data POST built by libcurl, as `curl -F` sends it.
Reply post_form(const std::string& url, const std::vector<FormField>& fields,
                const std::vector<std::string>& headers = {});

// An event stream read by libcurl on a thread of its own.
class StreamClient {
 public:
  explicit StreamClient(const std::string& url);
  ~StreamClient();  // closes the connection
  // Waits until the received body holds `text` `count` times.
  bool wait_for(const std::string& text, int count = 1, std::chrono::milliseconds timeout = 5s);
  // Waits until the transfer has ended (the server closed the stream).
  bool wait_ended(std::chrono::milliseconds timeout = 5s);
  std::string received();
  long status();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string body_;
  long status_ = 0;
  bool ended_ = false;
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

// A plain blocking socket connected to 127.0.0.1:port.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool send(std::string_view bytes);
  // What arrives within `timeout`, until the peer closes or `until` appears.
  std::string read(std::chrono::milliseconds timeout, std::string_view until = {});
  // Whether the server closes the connection within `timeout` (reads and
  // drops whatever arrives before).
  bool closed_within(std::chrono::milliseconds timeout);
  // Whether the server still holds the connection, without waiting (what
  // it sent is read and dropped).
  bool open_now();

 private:
  int fd_ = -1;
};

}  // namespace vanto::http::testing
