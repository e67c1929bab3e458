// The diagnostic event log: one compact JSON object per line in
// logs/desktop.jsonl, {"at","event","fields","level"} with sorted keys.
// The file rotates when it has reached 2 MiB to desktop.1.jsonl, older
// files moving up to desktop.5.jsonl. Writing never fails for the caller:
// every error is swallowed, and nothing is synced.
//
// Records written before the log folder is set are dropped. One
// process-wide mutex makes each record's rotation check, rotation and
// append one step; it is never held while calling out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/json/value.h"

namespace vanto {

enum class DiagLevel { info, warn, error };

std::string_view diag_level_text(DiagLevel level);

inline constexpr std::uint64_t kDiagRotateBytes = 2 * 1024 * 1024;
inline constexpr int kDiagRotatedFiles = 5;

// Sets the log folder, once per process (later calls are ignored), and
// creates it, ignoring errors.
void set_diag_log_folder(const std::filesystem::path& folder);

// The folder set by set_diag_log_folder, or empty when it is unset.
std::filesystem::path diag_log_folder();

void log_diag_event(DiagLevel level, std::string_view event, json::Value fields);

// Runs f(folder) holding the log's mutex, so that no record is appended and
// no file rotated meanwhile; `folder` is empty when the log folder is unset.
// f must not write records itself.
void with_diag_log_locked(const std::function<void(const std::filesystem::path& folder)>& f);

// Test seam: forgets the log folder so that a test can set another.
void reset_diag_log_for_testing();

}  // namespace vanto
