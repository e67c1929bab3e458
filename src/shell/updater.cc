#include "shell/updater.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/json/document.h"
#include "shell/minisign.h"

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

// One HTTPS GET whose body is kept in memory.
struct GetRequest {
  std::string url;
  const char* accept = nullptr;  // the Accept header line
  std::string current_version;
  std::filesystem::path ca_file;
  std::size_t limit = 0;  // of the body
  std::chrono::milliseconds timeout{};
  std::stop_token stop;
  const UpdateChunk* on_chunk = nullptr;
};

struct GetReply {
  long status = 0;  // within 200..299
  std::string body;
};

struct GetFailure {
  enum Kind { transfer, too_large, abandoned, bad_status } kind;
  std::string text;  // transfer: curl's text
  long status = 0;   // bad_status: the response's, outside 200..299
};

struct Transfer {
  CURL* curl = nullptr;
  const GetRequest* request = nullptr;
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
  if (t->body.size() + n > t->request->limit ||
      (announced > 0 && static_cast<std::uint64_t>(announced) > t->request->limit)) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  if (t->request->on_chunk && *t->request->on_chunk) {
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    (*t->request->on_chunk)(n, total);
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->request->stop.stop_requested() ? 1 : 0;
}

std::expected<GetReply, GetFailure> http_get(const GetRequest& r) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(GetFailure{GetFailure::transfer, "the transfer could not be set up"});
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, r.accept),
                                                                      &curl_slist_free_all);

  Transfer t;
  t.curl = curl.get();
  t.request = &r;
  char error[CURL_ERROR_SIZE] = {};
  const std::string agent = "vanto/" + r.current_version;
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
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, r.timeout.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM: transfers run on pool threads
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(c);
  if (t.bad_status != 0) return std::unexpected(GetFailure{GetFailure::bad_status, {}, t.bad_status});
  if (t.too_large) return std::unexpected(GetFailure{GetFailure::too_large, {}});
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(GetFailure{GetFailure::abandoned, {}});
  if (code != CURLE_OK) {
    return std::unexpected(GetFailure{GetFailure::transfer, error[0] ? error : curl_easy_strerror(code)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // An answer without a body never reached on_body.
  if (!is_success(status)) return std::unexpected(GetFailure{GetFailure::bad_status, {}, status});
  return GetReply{status, std::move(t.body)};
}

std::unexpected<std::string> failed(std::string_view why) {
  return std::unexpected(std::string(kCheckFailed) + std::string(why));
}

// The manifest's text, or the error text.
std::expected<std::string, std::string> fetch(const HttpsUpdaterSettings& s, std::chrono::milliseconds timeout,
                                              std::stop_token stop) {
  GetRequest r;
  r.url = s.endpoint;
  r.accept = "Accept: application/json";
  r.current_version = s.current_version;
  r.ca_file = s.ca_file;
  r.limit = s.max_manifest_bytes;
  r.timeout = timeout;
  r.stop = std::move(stop);
  auto got = http_get(r);
  if (got && got->status != 200) return failed("the update server answered HTTP " + std::to_string(got->status));
  if (got) return std::move(got->body);
  switch (got.error().kind) {
    case GetFailure::too_large:
      return failed("the update manifest is larger than " + std::to_string(r.limit) + " bytes");
    case GetFailure::abandoned:
      return failed("the check was abandoned");
    case GetFailure::bad_status:
      return failed("the update server answered HTTP " + std::to_string(got.error().status));
    case GetFailure::transfer:
      break;
  }
  return failed(got.error().text);
}

// The standard reason phrases; empty for a code without one.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

const json::Value* member(const json::Value* object, std::string_view key) {
  return object && object->is_object() ? object->find(key) : nullptr;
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

std::expected<UpdatePackage, std::string> update_package(const UpdateInfo& update) {
  const std::string prefix = "Could not install the update: the update manifest ";
  const json::Value* package = member(member(&update.manifest, "platforms"), kUpdatePlatform);
  if (!package || !package->is_object()) {
    return std::unexpected(prefix + "names no package for " + std::string(kUpdatePlatform));
  }
  const json::Value* url = member(package, "url");
  const json::Value* signature = member(package, "signature");
  if (!url || !url->is_string()) {
    return std::unexpected(prefix + "has no `url` for " + std::string(kUpdatePlatform));
  }
  if (!signature || !signature->is_string()) {
    return std::unexpected(prefix + "has no `signature` for " + std::string(kUpdatePlatform));
  }
  return UpdatePackage{std::string(url->as_string()), std::string(signature->as_string())};
}

std::expected<std::string, std::string> download_package(const PackageDownload& download,
                                                         std::chrono::milliseconds timeout,
                                                         const UpdateChunk& on_chunk, std::stop_token stop) {
  GetRequest r;
  r.url = download.url;
  r.accept = "Accept: application/octet-stream";
  r.current_version = download.current_version;
  r.ca_file = download.ca_file;
  r.limit = download.max_bytes;
  r.timeout = timeout;
  r.stop = std::move(stop);
  r.on_chunk = &on_chunk;
  auto got = http_get(r);
  if (got) return std::move(got->body);
  const std::string failed = "Could not download the update: ";
  switch (got.error().kind) {
    case GetFailure::too_large:
      return std::unexpected(failed + "the package is larger than " + std::to_string(r.limit) + " bytes");
    case GetFailure::abandoned:
      return std::unexpected(failed + "the download was abandoned");
    case GetFailure::bad_status: {
      std::string text = "Download request failed with status: " + std::to_string(got.error().status);
      if (const std::string_view reason = reason_phrase(got.error().status); !reason.empty()) {
        text += " ";
        text += reason;
      }
      return std::unexpected(std::move(text));
    }
    case GetFailure::transfer:
      break;
  }
  return std::unexpected(failed + got.error().text);
}

std::expected<void, std::string> replace_program_file(const std::filesystem::path& target, std::string_view program) {
  const std::string failed = "Could not install the update: ";
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temp = folder / ("." + target.filename().string() + ".update." + unique_suffix());
  auto file = fileio::open_file(temp, O_WRONLY | O_CREAT | O_EXCL, 0700);
  if (!file) return std::unexpected(failed + file.error());
  auto give_up = [&](std::string why) {
    ::unlink(temp.c_str());
    return std::unexpected(failed + why);
  };
  if (auto w = fileio::write_all(file->fd(), program); !w) return give_up(w.error());
  // fchmod, not the creation mode: the umask must not take the execute bits.
  if (::fchmod(file->fd(), 0755) != 0) return give_up(fileio::last_error_text());
  if (auto synced = fileio::sync_file(file->fd()); !synced) return give_up(synced.error());
  if (auto closed = file->close(); !closed) return give_up(closed.error());
  if (auto renamed = rename_with_retry(temp, target); !renamed) return give_up(renamed.error());
  fsync_directory(folder);
  return {};
}

UpdateInstaller package_installer(PackageInstallerSettings settings) {
  return [settings = std::move(settings)](const UpdateInfo& update, std::chrono::milliseconds download_timeout,
                                          const UpdateChunk& on_chunk,
                                          std::stop_token stop) -> std::expected<void, std::string> {
    const std::string unverified = "Could not verify the update: ";
    auto package = update_package(update);
    if (!package) return std::unexpected(package.error());
    // Key and signature are read before the download: a broken one fails at once.
    if (settings.public_key.empty()) return std::unexpected(unverified + "no public key is configured");
    auto key = decode_minisign_public_key(settings.public_key);
    if (!key) return std::unexpected(unverified + key.error());
    auto signature = decode_minisign_signature(package->signature);
    if (!signature) return std::unexpected(unverified + signature.error());

    auto program = download_package(
        PackageDownload{package->url, settings.current_version, settings.ca_file, settings.max_package_bytes},
        download_timeout, on_chunk, stop);
    if (!program) return std::unexpected(program.error());
    if (auto verified = verify_minisign(*key, *signature, *program); !verified) {
      return std::unexpected(unverified + verified.error());
    }
    if (stop.stop_requested()) return std::unexpected("Could not install the update: the installation was abandoned");
    return replace_program_file(settings.target, *program);
  };
}

UpdateInstaller configured_installer(const json::Value& settings, std::filesystem::path target,
                                     std::string current_version, std::filesystem::path ca_file) {
  const json::Value* pubkey = member(&settings, "pubkey");
  PackageInstallerSettings s;
  if (pubkey && pubkey->is_string()) s.public_key = std::string(pubkey->as_string());
  s.target = std::move(target);
  s.current_version = std::move(current_version);
  s.ca_file = std::move(ca_file);
  return package_installer(std::move(s));
}

}  // namespace vanto
