// The updater. The check fetches the update manifest over HTTPS and tells
// whether it offers a newer version than ours; the install downloads the
// package the manifest names, verifies its signature and replaces the
// program file with it.
//
// The manifest is a JSON object with at least `version` (a semantic version
// text); the rest (`platforms` → {"linux-x86_64": {url, signature}}, notes,
// dates) is kept whole for the install step. `url` is the package's https://
// address, `signature` the Base64 of its minisign signature text. The
// package is the program file itself.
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

// The install: downloads and installs the update. `on_chunk` gets each
// downloaded chunk's length and the total length when the server announced
// one. A stop request abandons the install before the program file is
// replaced, which then fails.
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

// ---- the install ----

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;

// This platform's package in the update's manifest.
struct UpdatePackage {
  std::string url;
  std::string signature;  // Base64 of the minisign signature text
};
// Error: "Could not install the update: the update manifest names no
// package for linux-x86_64" (or: has no text `url` or `signature`).
std::expected<UpdatePackage, std::string> update_package(const UpdateInfo& update);

struct PackageDownload {
  std::string url;                // https:// only, redirects too
  std::string current_version;    // ours, for the user agent
  std::filesystem::path ca_file;  // as HttpsUpdaterSettings::ca_file
  std::size_t max_bytes = kMaxPackageBytes;
};

// One GET with Accept "application/octet-stream"; the whole body in memory,
// within `timeout` for the whole transfer. Errors: "Download request failed
// with status: {code} {standard reason phrase}" for a status outside
// 200..299; otherwise "Could not download the update: " and the transfer's
// own text, "the package is larger than {n} bytes" or "the download was
// abandoned".
std::expected<std::string, std::string> download_package(const PackageDownload& download,
                                                         std::chrono::milliseconds timeout,
                                                         const UpdateChunk& on_chunk, std::stop_token stop = {});

// Replaces the program file `target` with `program`, atomically: a
// temporary file in the same folder, mode 0755, synced, renamed over the
// target, the folder synced. On failure the target is untouched and the
// temporary file removed. Error: "Could not install the update: " and the
// operating system's text.
std::expected<void, std::string> replace_program_file(const std::filesystem::path& target, std::string_view program);

struct PackageInstallerSettings {
  std::string public_key;         // the updater settings' `pubkey` (Base64 of a minisign public-key text)
  std::filesystem::path target;   // the program file a package replaces
  std::string current_version;    // ours, for the user agent
  std::filesystem::path ca_file;  // as HttpsUpdaterSettings::ca_file
  std::size_t max_package_bytes = kMaxPackageBytes;
};

// The installer: finds the package in the manifest, downloads it, verifies
// its signature against the public key and only then replaces the target.
// Verification errors read "Could not verify the update: " and why
// ("no public key is configured", the key's, the signature's or the
// check's own text). Safe to call from several threads, though two installs
// at once would race for the target: callers admit one at a time.
UpdateInstaller package_installer(PackageInstallerSettings settings);

// The installer of the configuration's updater settings: its `pubkey`
// (none or a non-text one fails every install's verification).
UpdateInstaller configured_installer(const json::Value& settings, std::filesystem::path target,
                                     std::string current_version, std::filesystem::path ca_file = {});

}  // namespace vanto
