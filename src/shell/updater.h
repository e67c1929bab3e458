// The updater. The check fetches the update manifest over HTTPS and tells
// whether it offers a newer version than ours; the install downloads the
// package the manifest names, verifies its signature and replaces the
// program file with it. The manifest's format is in update_manifest.h.
#pragma once

#include <chrono>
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

#include "common/https_client.h"
#include "common/json/value.h"
#include "shell/update_manifest.h"

namespace vanto {

// ---- the check ----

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
using UpdateChunk = TransferChunk;
using UpdateInstaller =
    std::function<std::expected<void, std::string>(const UpdateInfo& update, std::chrono::milliseconds download_timeout,
                                                   const UpdateChunk& on_chunk, std::stop_token stop)>;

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

// The updater of the configuration's updater settings ({endpoints, pubkey,
// windows}): its first endpoint, which must be an https:// address. Error:
// "Could not set up the updater: " and why.
std::expected<std::shared_ptr<Updater>, std::string> configured_updater(const json::Value& settings,
                                                                        std::string current_version,
                                                                        std::filesystem::path ca_file = {});

// ---- the install ----

inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;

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
                                                         std::chrono::milliseconds timeout, const UpdateChunk& on_chunk,
                                                         std::stop_token stop = {});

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
