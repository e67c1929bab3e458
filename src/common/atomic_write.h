// Whole-file writes that never leave a half-written file under the final
// name, and the quarantine copy of damaged files.
//
// write_file_atomically writes to ".<name>.tmp.<suffix>" beside the target,
// syncs it, optionally saves the target's previous contents as
// "<name>.bak", renames the temporary over the target and syncs the
// folder. On return with success the new contents are durable; on failure
// the previous file is untouched.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vanto {

using WriteResult = std::expected<void, std::string>;

// Milliseconds since the epoch (0 before it), "-", and 8 lower-case hex
// digits of a random 32-bit number from a per-thread generator seeded by
// the operating system.
std::string unique_suffix();

// The path with ".bak" appended to its whole file name.
std::filesystem::path bak_path(const std::filesystem::path& path);

// Renames, replacing the destination; up to three attempts, pausing
// 15, 30 and 45 ms after failed attempts. The last error on failure.
WriteResult rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);

// Syncs a folder's entries to disk; failures are ignored.
void fsync_directory(const std::filesystem::path& folder);

struct AtomicWriteOptions {
  bool keep_backup = false;   // save the previous contents under bak_path(path) when the target can be read
  bool private_file = false;  // create files with mode 0600 instead of 0666
};

// Writes `bytes` to `path` as described above.
// Errors: "Missing parent directory", "Invalid file name", or the
// operating system's text. A failed write removes its temporary file.
WriteResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                  AtomicWriteOptions options = {});

// Whether a file name is one of the temporaries above:
// ".<name>.tmp.<suffix>" or ".<name>.bak.tmp.<suffix>".
bool is_write_temporary_name(std::string_view name);

// Removes the temporaries that writes killed midway left in `folder` (its
// own entries only; links and folders are left alone). The caller makes
// sure no write into the folder is under way. Returns how many went.
std::size_t remove_stale_write_temporaries(const std::filesystem::path& folder);

// Copies a damaged file into `quarantine_dir` as
// "<label>-corrupt-<suffix>.<ext>" with mode 0600 and returns the copy's
// path. <ext> is the source name's extension, "raw" when it has none.
std::expected<std::filesystem::path, std::string> quarantine_copy(const std::filesystem::path& source,
                                                                  const std::filesystem::path& quarantine_dir,
                                                                  std::string_view label);

// The offline cache as pretty JSON (keys in the map's iteration order,
// values as strings), written with a backup copy and mode 0600.
WriteResult write_json_pretty_atomically(const std::filesystem::path& path,
                                         const std::unordered_map<std::string, std::string>& cache);

}  // namespace vanto
