// The update manifest: a JSON object with at least `version` (a semantic
// version text); the rest (`platforms` → {"linux-x86_64": {url, signature}},
// notes, dates) is kept whole for the install step. `url` is the package's
// https:// address, `signature` the Base64 of its minisign signature text.
// The package is the program file itself.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace vanto {

// How every failed check's text begins.
inline constexpr std::string_view kUpdateCheckFailed = "Could not check for updates: ";

struct UpdateInfo {
  std::string version;   // the manifest's version, as written there
  json::Value manifest;  // the whole manifest, for the install step
};

// An error text, no update (nothing), or the update found.
using UpdateCheck = std::expected<std::optional<UpdateInfo>, std::string>;

// Reads a fetched manifest and compares its version with ours: an update
// only when the manifest's is newer. Errors read "Could not check for
// updates: " and "invalid update manifest: {why}", "invalid version `{v}`
// in the update manifest" or "invalid application version `{v}`".
UpdateCheck read_update_manifest(std::string_view text, std::string_view current_version);

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// This platform's package in the update's manifest.
struct UpdatePackage {
  std::string url;
  std::string signature;  // Base64 of the minisign signature text
};

// Error: "Could not install the update: the update manifest names no
// package for linux-x86_64" (or: has no text `url` or `signature`).
std::expected<UpdatePackage, std::string> update_package(const UpdateInfo& update);

}  // namespace vanto
