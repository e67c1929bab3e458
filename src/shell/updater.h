// The check half of the updater: fetch the update manifest over HTTPS and
// tell whether it offers a newer version than ours.
//
// The manifest is a JSON object with at least `version` (a semantic version
// text); the rest (`platforms` → {"linux-x86_64": {url, signature}}, notes,
// dates) is kept whole for the install step.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace vanto {

// ---- semantic versions ----

// MAJOR.MINOR.PATCH[-pre.release][+build], without a leading "v".
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; never part of the order
};

// Nothing when the text is not a semantic version (leading zeros, empty
// identifiers, numbers past 64 bits, stray characters).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers in order, then a release above its pre-releases, then
// the pre-release identifiers one by one (numeric ones by value and below
// alphanumeric ones, which compare by bytes; a shorter list of equal
// identifiers first). Build metadata is ignored.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// ---- the check ----

struct UpdateInfo {
  std::string version;   // the manifest's version, as written there
  json::Value manifest;  // the whole manifest, for the install step
};

// An error text, no update (nothing), or the update found.
using UpdateCheck = std::expected<std::optional<UpdateInfo>, std::string>;

// What the start-up task and the update commands ask of the updater.
// Implementations are safe to call from several threads at once.
class Updater {
 public:
  virtual ~Updater() = default;
  // Blocks for at most about `timeout` (the whole request). A stop request
  // abandons the check, which then fails.
  virtual UpdateCheck check(std::chrono::milliseconds timeout, std::stop_token stop = {}) = 0;
};

// The install half's calls, taken by the start-up task now and built later.
// `on_chunk` gets each downloaded chunk's length and the total length when
// the server announced one.
using UpdateChunk = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total_length)>;
using UpdateInstaller = std::function<std::expected<void, std::string>(
    const UpdateInfo& update, std::chrono::milliseconds download_timeout, const UpdateChunk& on_chunk,
    std::stop_token stop)>;

struct HttpsUpdaterSettings {
  std::string endpoint;           // the manifest's https:// address
  std::string current_version;    // ours; must be a semantic version
  std::filesystem::path ca_file;  // the certificates to trust (PEM); empty: the system's store
  std::size_t max_manifest_bytes = 1024 * 1024;
};

// Fetches the manifest with libcurl: HTTPS only (redirects too), the peer's
// certificate and host name verified. Errors read "Could not check for
// updates: " and the cause: the transfer's own text, "the update server
// answered HTTP {status}", "the update manifest is larger than {n} bytes",
// "invalid update manifest: {why}", "invalid version `{v}` in the update
// manifest", "invalid application version `{v}`".
class HttpsUpdater final : public Updater {
 public:
  explicit HttpsUpdater(HttpsUpdaterSettings settings);
  UpdateCheck check(std::chrono::milliseconds timeout, std::stop_token stop = {}) override;

 private:
  const HttpsUpdaterSettings settings_;
};

// Reads a fetched manifest and compares its version with ours; the errors
// are those of HttpsUpdater.
UpdateCheck read_update_manifest(std::string_view text, std::string_view current_version);

// The updater of the configuration's updater settings ({endpoints, pubkey,
// windows}): its first endpoint, which must be an https:// address. Error:
// "Could not set up the updater: " and why.
std::expected<std::shared_ptr<Updater>, std::string> configured_updater(const json::Value& settings,
                                                                        std::string current_version,
                                                                        std::filesystem::path ca_file = {});

}  // namespace vanto
