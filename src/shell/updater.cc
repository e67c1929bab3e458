#include "shell/updater.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "common/json/document.h"

namespace vanto {
namespace {

constexpr std::string_view kCheckFailed = "Could not check for updates: ";

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric identifier: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // Both are free of leading zeros, so the longer is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  std::stop_token stop;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() + n > t->limit) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::unexpected<std::string> failed(std::string_view why) {
  return std::unexpected(std::string(kCheckFailed) + std::string(why));
}

// The manifest's text, or the error text.
std::expected<std::string, std::string> fetch(const HttpsUpdaterSettings& s, std::chrono::milliseconds timeout,
                                              std::stop_token stop) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return failed("the transfer could not be set up");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/json"), &curl_slist_free_all);

  Transfer t;
  t.limit = s.max_manifest_bytes;
  t.stop = std::move(stop);
  char error[CURL_ERROR_SIZE] = {};
  const std::string agent = "vanto/" + s.current_version;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, s.endpoint.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) {
    // That bundle alone: the system's certificate folder is not consulted.
    curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM: checks run on pool threads
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(c);
  if (t.too_large) return failed("the update manifest is larger than " + std::to_string(t.limit) + " bytes");
  if (code == CURLE_ABORTED_BY_CALLBACK) return failed("the check was abandoned");
  if (code != CURLE_OK) return failed(error[0] ? error : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return failed("the update server answered HTTP " + std::to_string(status));
  return std::move(t.body);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split_dots(build)) {
      if (!is_identifier(id)) return std::nullopt;
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split_dots(text.substr(dash + 1))) {
      if (!is_identifier(id) || (is_digits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  return a.pre.size() <=> b.pre.size();
}

UpdateCheck read_update_manifest(std::string_view text, std::string_view current_version) {
  const auto ours = parse_semver(current_version);
  if (!ours) return failed("invalid application version `" + std::string(current_version) + "`");
  auto manifest = json::parse(text);
  if (!manifest) return failed("invalid update manifest: " + manifest.error().to_string());
  if (!manifest->is_object()) return failed("invalid update manifest: not a JSON object");
  const json::Value* version = manifest->find("version");
  if (!version) return failed("invalid update manifest: missing field `version`");
  if (!version->is_string()) return failed("invalid update manifest: `version` is not a string");
  const std::string theirs_text(version->as_string());
  const auto theirs = parse_semver(theirs_text);
  if (!theirs) return failed("invalid version `" + theirs_text + "` in the update manifest");
  if (compare_semver(*theirs, *ours) != std::strong_ordering::greater) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(UpdateInfo{theirs_text, std::move(*manifest)});
}

HttpsUpdater::HttpsUpdater(HttpsUpdaterSettings settings) : settings_(std::move(settings)) {}

UpdateCheck HttpsUpdater::check(std::chrono::milliseconds timeout, std::stop_token stop) {
  if (!parse_semver(settings_.current_version)) {
    return failed("invalid application version `" + settings_.current_version + "`");
  }
  auto text = fetch(settings_, timeout, std::move(stop));
  if (!text) return std::unexpected(std::move(text.error()));
  return read_update_manifest(*text, settings_.current_version);
}

std::expected<std::shared_ptr<Updater>, std::string> configured_updater(const json::Value& settings,
                                                                        std::string current_version,
                                                                        std::filesystem::path ca_file) {
  const json::Value* endpoints = settings.is_object() ? settings.find("endpoints") : nullptr;
  if (!endpoints || !endpoints->is_array() || endpoints->as_array().empty() ||
      !endpoints->as_array().front().is_string()) {
    return std::unexpected("Could not set up the updater: no update endpoint is configured");
  }
  const std::string endpoint(endpoints->as_array().front().as_string());
  if (!endpoint.starts_with("https://")) {
    return std::unexpected("Could not set up the updater: the update endpoint is not an https:// address");
  }
  return std::make_shared<HttpsUpdater>(
      HttpsUpdaterSettings{endpoint, std::move(current_version), std::move(ca_file)});
}

}  // namespace vanto
