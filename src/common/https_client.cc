/*
 * Runs one blocking GET on a fresh libcurl handle and turns the outcome into a reply or a failure
 * kind. https_get keeps a Transfer on its stack and hands its address to libcurl, which calls
 * on_body for the pieces of the body and on_progress now and then, both on the calling thread
 * while curl_easy_perform runs. The callbacks can only stop the transfer, so on_body leaves its
 * reason in the Transfer, and https_get reads that before libcurl's own result code.
 */
#include "common/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vanto {
namespace {

// curl_easy_init would otherwise do the global set-up itself, which is not thread-safe in every
// libcurl.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpsGet* request = nullptr;
  std::string body;
  bool too_large = false;
  long bad_status = 0;  // set when the response's status is outside 200..299
};

bool is_success(long status) { return status >= 200 && status <= 299; }

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    t->bad_status = status;
    return 0;  // an error page is not worth receiving; ends the transfer with a write error
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, 2 more fit and 3 do
  // not. An announced length over the limit ends the transfer at the first piece, before anything
  // is stored. A limit of 0 refuses the first byte.
  if (t->body.size() + n > t->request->max_body_bytes ||
      (announced > 0 && static_cast<std::uint64_t>(announced) > t->request->max_body_bytes)) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  if (t->request->on_chunk) {
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    t->request->on_chunk(n, total);
  }
  return n;
}

// Called only because CURLOPT_NOPROGRESS is set to 0. Returning 1 makes libcurl give up with
// CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->request->stop.stop_requested() ? 1 : 0;
}

}  // namespace

std::expected<HttpsReply, HttpsFailure> https_get(const HttpsGet& r) {
  using Kind = HttpsFailure::Kind;
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpsFailure{Kind::transfer, "the transfer could not be set up"});
  const std::string accept = "Accept: " + r.accept;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, accept.c_str()),
                                                                      &curl_slist_free_all);

  Transfer t;
  t.curl = curl.get();
  t.request = &r;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!r.ca_file.empty()) {
    // That bundle alone: the system's certificate folder is not consulted.
    curl_easy_setopt(c, CURLOPT_CAINFO, r.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // libcurl takes 0 as no time limit at all, so 0 and negative values become 1 ms.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, r.timeout.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM: transfers run on pool threads
  // libcurl keeps pointers to the header list, the error buffer and t, not copies, so all of them
  // must outlive curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(c);
  // Both flags go with on_body returning 0, which libcurl reports as a mere write error, so they
  // must be looked at before code.
  if (t.bad_status != 0) return std::unexpected(HttpsFailure{Kind::bad_status, {}, t.bad_status});
  if (t.too_large) return std::unexpected(HttpsFailure{Kind::too_large, {}});
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(HttpsFailure{Kind::abandoned, {}});
  if (code != CURLE_OK) {
    return std::unexpected(HttpsFailure{Kind::transfer, error[0] ? error : curl_easy_strerror(code)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // An answer without a body never reached on_body.
  if (!is_success(status)) return std::unexpected(HttpsFailure{Kind::bad_status, {}, status});
  return HttpsReply{status, std::move(t.body)};
}

}  // namespace vanto
