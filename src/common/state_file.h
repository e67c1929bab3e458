// The one rule for reading the JSON state files (meta.json, sessions.json,
// sync.json, config.json, cache.json), which survives damage: a file that
// does not parse is copied into a quarantine folder and left in place (the
// next write replaces it), its ".bak" copy is tried next, and the caller's
// default comes last. A damaged backup is never quarantined.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/json/decode.h"

namespace vanto {

template <class T>
struct StateFileRead {
  T value;
  bool from_backup = false;  // the value came from the ".bak" copy
};

// The deepest nesting of arrays and objects in a JSON text (0 for a
// scalar). Writers use it to refuse a document that the reader, with its
// nesting limit (json::kMaxDepth), would later refuse.
std::size_t json_nesting_depth(std::string_view text) noexcept;

// The deepest a state file may nest when written: below json::kMaxDepth by
// enough that what it holds also reads back in the envelopes it travels in
// (command arguments, a backup's metadata inside an import).
inline constexpr std::size_t kMaxStateFileDepth = 120;
// Refuses a state file's text that nests deeper than kMaxStateFileDepth.
std::expected<void, std::string> check_state_file_depth(std::string_view text);

// The quarantine label of a state file: its name up to the last dot (the
// whole name when it has no dot or only a leading one), "state" when the
// path has no usable name.
std::string state_file_label(const std::filesystem::path& path);

// The file's record, or its backup's, or nothing when neither parses.
template <class T>
std::optional<StateFileRead<T>> try_read_state_file(const std::filesystem::path& path,
                                                    const std::filesystem::path& quarantine_dir) {
  if (auto text = fileio::read_file(path)) {
    if (auto value = json::read_text<T>(*text)) return StateFileRead<T>{std::move(*value), false};
    (void)quarantine_copy(path, quarantine_dir, state_file_label(path));
  }
  if (auto text = fileio::read_file(bak_path(path))) {
    if (auto value = json::read_text<T>(*text)) return StateFileRead<T>{std::move(*value), true};
  }
  return std::nullopt;
}

// As above with the caller's default when neither parses; never fails.
template <class T>
StateFileRead<T> read_state_file(const std::filesystem::path& path, const std::filesystem::path& quarantine_dir,
                                 T default_value) {
  if (auto r = try_read_state_file<T>(path, quarantine_dir)) return std::move(*r);
  return StateFileRead<T>{std::move(default_value), false};
}

}  // namespace vanto
