/*
 * Decides from a fetched manifest whether there is an update, and later finds this platform's
 * package in it. The first step looks at the version alone and moves the whole JSON into
 * UpdateInfo, which the second step reads. A newer manifest without a package for this platform
 * therefore counts as an update and fails only at the install.
 */
#include "shell/update_manifest.h"

#include "common/json/document.h"
#include "shell/semver.h"

namespace vanto {
namespace {

std::unexpected<std::string> failed(std::string_view why) {
  return std::unexpected(std::string(kUpdateCheckFailed) + std::string(why));
}

// Passes null through, so lookups can be nested and a gap at any level comes out as null.
const json::Value* member(const json::Value* object, std::string_view key) {
  return object && object->is_object() ? object->find(key) : nullptr;
}

}  // namespace

UpdateCheck read_update_manifest(std::string_view text, std::string_view current_version) {
  const auto ours = parse_semver(current_version);
  if (!ours) return failed("invalid application version `" + std::string(current_version) + "`");
  auto manifest = json::parse(text);
  if (!manifest) return failed("invalid update manifest: " + manifest.error().to_string());
  if (!manifest->is_object()) return failed("invalid update manifest: not a JSON object");
  const json::Value* version = manifest->find("version");
  if (!version) return failed("invalid update manifest: missing field `version`");
  if (!version->is_string()) return failed("invalid update manifest: `version` is not a string");
  // A copy, because `version` points into the manifest that is moved away below.
  const std::string theirs_text(version->as_string());
  const auto theirs = parse_semver(theirs_text);
  if (!theirs) return failed("invalid version `" + theirs_text + "` in the update manifest");
  // With ours at 1.4.0, a manifest saying 1.4.0 or 1.3.9 is a successful check with nothing found;
  // 1.4.1 is an update.
  if (compare_semver(*theirs, *ours) != std::strong_ordering::greater) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(UpdateInfo{theirs_text, std::move(*manifest)});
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

}  // namespace vanto
