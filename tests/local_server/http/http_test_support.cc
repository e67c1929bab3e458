/*
 * The client and server halves the HTTP tests share. TestServer runs a handler on a loopback port
 * until it is stopped; request and post_form make one blocking libcurl call and return a Reply.
 * StreamClient reads an endless answer on its own thread, with a mutex and a condition variable
 * between that thread and the waiting test, and RawClient exchanges bytes over a bare socket.
 * Network failures come back as values for the test to judge; only a server that cannot open its
 * listener throws.
 */
#include "http_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

#include <curl/curl.h>

#include "local_server/http/listener.h"
#include "support/loopback_port.h"

namespace vanto::http::testing {

TestServer::TestServer(RequestHandler handler, ServerLimits limits) {
  // Port 0 lets the system choose a free port, so tests can run side by side; the listener reports
  // which one it got.
  auto listener = open_listener(runtime_.executor(), 0, {127, 0, 0, 1});
  if (!listener) throw std::runtime_error(listener.error());
  // Read before the listener is moved into the serve task below.
  port_ = listener->port;
  auto [tx, rx] = OneShot::make();
  stop_.emplace(std::move(tx));
  signals_ = spawn_serve_task(std::move(*listener), std::move(handler), rx, limits);
}

// Runs after tests that have stopped the server themselves, so both calls must bear being
// repeated. The result of the wait is dropped: after 5 s destruction goes on regardless.
TestServer::~TestServer() {
  stop();
  wait_finished(5s);
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestServer::stop() {
  if (stop_) stop_->send();
}

bool TestServer::wait_finished(std::chrono::milliseconds timeout) {
  struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the callback because that may fire after the wait has timed out and this function
  // has returned; on the stack, its mutex would be gone by then.
  auto w = std::make_shared<Waiter>();
  signals_.finished.on_fire([w] {
    std::lock_guard lock(w->m);
    w->done = true;
    w->cv.notify_all();
  });
  // Locked only after on_fire has returned: a callback run at once on this thread takes the same
  // mutex. If the signal came first, done is already true and the wait ends immediately.
  std::unique_lock lock(w->m);
  return w->cv.wait_for(lock, timeout, [&] { return w->done; });
}

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
// A local static is initialised once even when threads race for it. Callers run this before they
// make a handle, and StreamClient before it starts its thread.
void init_curl() { static CurlGlobal once; }

size_t collect_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  // libcurl takes any count other than the one it passed as a failure and aborts the transfer.
  return size * n;
}

// Called once for a header line. The status line has no colon and is skipped; names are stored in
// lower case, so tests look up "content-type". A repeated name keeps its last value.
size_t collect_header(char* data, size_t size, size_t n, void* out) {
  std::string_view line(data, size * n);
  auto* headers = static_cast<std::map<std::string, std::string>*>(out);
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    (*headers)[name] = std::string(value);
  }
  return size * n;
}

// Expects a handle with its method and body set; the caller keeps ownership. The header list must
// outlive the transfer, so it is freed after it. The time limit keeps a silent server from hanging
// a test, and the "*" keeps proxy settings in the environment from diverting loopback requests.
Reply perform(CURL* curl, const std::string& url, const std::vector<std::string>& headers) {
  Reply reply;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    // The status is left at its initial value here, so a test tells a failed transfer from an
    // answer by the error text.
    reply.error = curl_easy_strerror(rc);
  }
  curl_slist_free_all(list);
  return reply;
}

}  // namespace

Reply request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
              const std::optional<std::string>& body) {
  init_curl();
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (body) {
    // libcurl does not copy these bytes; they stay valid because the caller's body outlives the
    // transfer. The size is given apart so that a NUL does not end the body, and an empty body is
    // still sent as one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  Reply reply = perform(curl, url, headers);
  curl_easy_cleanup(curl);
  return reply;
}

Reply post_form(const std::string& url, const std::vector<FormField>& fields, const std::vector<std::string>& headers) {
  init_curl();
  CURL* curl = curl_easy_init();
  curl_mime* mime = curl_mime_init(curl);
  for (const FormField& f : fields) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, f.name.c_str());
    curl_mime_data(part, f.value.data(), f.value.size());
    if (!f.filename.empty()) curl_mime_filename(part, f.filename.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  Reply reply = perform(curl, url, headers);
  // The handle refers to the form during the transfer, so it is freed only afterwards.
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return reply;
}

StreamClient::StreamClient(const std::string& url) {
  init_curl();
  thread_ = std::thread([this, url] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The plus turns the lambda into a plain function pointer, which a variadic C function needs;
    // the closure object itself would be passed otherwise.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* me) -> size_t {
          auto* self = static_cast<StreamClient*>(me);
          if (self->abort_) return 0;
          std::lock_guard lock(self->mutex_);
          self->body_.append(data, size * n);
          self->changed_.notify_all();
          return size * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Progress calls are off by default. They also come while no data arrives, so an idle stream
    // notices abort_ and the destructor's join can return.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION, +[](void* me, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
          return static_cast<StreamClient*>(me)->abort_ ? 1 : 0;
        });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Status and end are set under one lock, so a test that has seen wait_ended succeed reads the
    // final status. A broken transfer counts as ended too.
    std::lock_guard lock(mutex_);
    status_ = status;
    ended_ = true;
    changed_.notify_all();
  });
}

StreamClient::~StreamClient() {
  abort_ = true;
  if (thread_.joinable()) thread_.join();
}

static int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Counts from the start of the stream, not from the last call: waiting for 4 after an earlier wait
// for 2 includes those two.
bool StreamClient::wait_for(const std::string& text, int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return count_of(body_, text) >= count; });
}

bool StreamClient::wait_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return ended_; });
}

std::string StreamClient::received() {
  std::lock_guard lock(mutex_);
  return body_;
}

long StreamClient::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

RawClient::RawClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = vanto::testing::loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because the kernel may take part of the bytes. MSG_NOSIGNAL turns a connection closed by
// the server into a false result instead of a SIGPIPE that would end the test program.
bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Returns what has arrived when the text is found, the time is up or the connection ends, without
// telling which. The time left is worked out anew each round, so a slow trickle cannot stretch the
// timeout.
std::string RawClient::read(std::chrono::milliseconds timeout, std::string_view until) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    // Searches the whole text so far, since the awaited words may be split between two reads.
    if (!until.empty() && out.find(until) != std::string::npos) return out;
  }
}

// Discards whatever still arrives and waits for the end; a reset connection counts as closed,
// running out of time does not.
bool RawClient::closed_within(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
}

bool RawClient::open_now() {
  if (fd_ < 0) return false;
  char buf[4096];
  while (true) {
    // Does not wait: pending bytes are drained first, since they would hide a close behind them.
    // Then 0 means the server has closed, and EAGAIN means the connection is open with nothing to
    // read.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace vanto::http::testing
