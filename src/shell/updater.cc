/*
 * Connects the manifest reader to the network and the program file. A check fetches the manifest
 * and has it compared with our version; an install takes the package's address and signature from
 * that same manifest, downloads the package into memory, verifies it and then replaces the target.
 * The two configured_ functions build both halves from the updater settings. A bad endpoint is
 * refused there, while a missing public key shows up only when an install runs.
 */
#include "shell/updater.h"

#include "common/http_status.h"
#include "shell/minisign.h"
#include "shell/program_file.h"
#include "shell/semver.h"

namespace vanto {
namespace {

std::unexpected<std::string> failed(std::string_view why) {
  return std::unexpected(std::string(kUpdateCheckFailed) + std::string(why));
}

std::string user_agent(std::string_view current_version) { return "vanto/" + std::string(current_version); }

// The manifest's text, or the error text.
std::expected<std::string, std::string> fetch(const HttpsUpdaterSettings& s, std::chrono::milliseconds timeout,
                                              std::stop_token stop) {
  HttpsGet r;
  r.url = s.endpoint;
  r.accept = "application/json";
  r.user_agent = user_agent(s.current_version);
  r.ca_file = s.ca_file;
  r.max_body_bytes = s.max_manifest_bytes;
  r.timeout = timeout;
  r.stop = std::move(stop);
  auto got = https_get(r);
  // Only 200 counts as a manifest here: another success status, such as 204, also fails the check.
  // Statuses that https_get itself refuses arrive as bad_status below and get the same text.
  if (got && got->status != 200) return failed("the update server answered HTTP " + std::to_string(got->status));
  if (got) return std::move(got->body);
  switch (got.error().kind) {
    case HttpsFailure::Kind::too_large:
      return failed("the update manifest is larger than " + std::to_string(r.max_body_bytes) + " bytes");
    case HttpsFailure::Kind::abandoned:
      return failed("the check was abandoned");
    case HttpsFailure::Kind::bad_status:
      return failed("the update server answered HTTP " + std::to_string(got.error().status));
    case HttpsFailure::Kind::transfer:
      break;
  }
  return failed(got.error().text);
}

const json::Value* member(const json::Value* object, std::string_view key) {
  return object && object->is_object() ? object->find(key) : nullptr;
}

}  // namespace

HttpsUpdater::HttpsUpdater(HttpsUpdaterSettings settings) : settings_(std::move(settings)) {}

UpdateCheck HttpsUpdater::check(std::chrono::milliseconds timeout, std::stop_token stop) {
  // Tested before the fetch, so an unusable version of our own costs no request.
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
  // The order of the tests matters: front() may be called only once the value is known to be an
  // array that is not empty. Endpoints after the first are not looked at.
  if (!endpoints || !endpoints->is_array() || endpoints->as_array().empty() ||
      !endpoints->as_array().front().is_string()) {
    return std::unexpected("Could not set up the updater: no update endpoint is configured");
  }
  const std::string endpoint(endpoints->as_array().front().as_string());
  if (!endpoint.starts_with("https://")) {
    return std::unexpected("Could not set up the updater: the update endpoint is not an https:// address");
  }
  // The manifest's size limit is not set here and stays at its default of 1048576 bytes.
  return std::make_shared<HttpsUpdater>(HttpsUpdaterSettings{endpoint, std::move(current_version), std::move(ca_file)});
}

std::expected<std::string, std::string> download_package(const PackageDownload& download,
                                                         std::chrono::milliseconds timeout, const UpdateChunk& on_chunk,
                                                         std::stop_token stop) {
  HttpsGet r;
  r.url = download.url;
  r.accept = "application/octet-stream";
  r.user_agent = user_agent(download.current_version);
  r.ca_file = download.ca_file;
  r.max_body_bytes = download.max_bytes;
  r.timeout = timeout;
  r.stop = std::move(stop);
  r.on_chunk = on_chunk;
  auto got = https_get(r);
  // Unlike the manifest fetch, this does not look at the status again: whatever https_get counts
  // as a success is taken as the package.
  if (got) return std::move(got->body);
  const std::string failed = "Could not download the update: ";
  switch (got.error().kind) {
    case HttpsFailure::Kind::too_large:
      return std::unexpected(failed + "the package is larger than " + std::to_string(r.max_body_bytes) + " bytes");
    case HttpsFailure::Kind::abandoned:
      return std::unexpected(failed + "the download was abandoned");
    case HttpsFailure::Kind::bad_status: {
      std::string text = "Download request failed with status: " + std::to_string(got.error().status);
      // Status 404 gives "Download request failed with status: 404 Not Found"; a code without a
      // known phrase ends after the number, with no trailing space.
      if (const std::string_view reason = http_reason_phrase(got.error().status); !reason.empty()) {
        text += " ";
        text += reason;
      }
      return std::unexpected(std::move(text));
    }
    case HttpsFailure::Kind::transfer:
      break;
  }
  return std::unexpected(failed + got.error().text);
}

UpdateInstaller package_installer(PackageInstallerSettings settings) {
  // The returned function owns the settings and never changes them, so calls at the same time can
  // share them.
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

    // The stop token is copied, not moved, because it is asked once more after the verification.
    auto program = download_package(
        PackageDownload{package->url, settings.current_version, settings.ca_file, settings.max_package_bytes},
        download_timeout, on_chunk, stop);
    if (!program) return std::unexpected(program.error());
    // The signature is checked over the complete body in memory, so a package that fails has not
    // touched the target.
    if (auto verified = verify_minisign(*key, *signature, *program); !verified) {
      return std::unexpected(unverified + verified.error());
    }
    // The last point at which a stop counts: it catches a request that came after the transfer had
    // ended. The replacement below is not given the token and is not interrupted by it.
    if (stop.stop_requested()) return std::unexpected("Could not install the update: the installation was abandoned");
    return replace_program_file(settings.target, *program);
  };
}

UpdateInstaller configured_installer(const json::Value& settings, std::filesystem::path target,
                                     std::string current_version, std::filesystem::path ca_file) {
  const json::Value* pubkey = member(&settings, "pubkey");
  PackageInstallerSettings s;
  // A missing or non-text key leaves public_key empty, which the installer reports before it
  // downloads anything. Building the installer therefore never fails on the settings, and checks
  // keep working without a key.
  if (pubkey && pubkey->is_string()) s.public_key = std::string(pubkey->as_string());
  s.target = std::move(target);
  s.current_version = std::move(current_version);
  s.ca_file = std::move(ca_file);
  return package_installer(std::move(s));
}

}  // namespace vanto
