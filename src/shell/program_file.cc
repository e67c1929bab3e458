/*
 * Writes the new program beside the target and renames it into place, so the target name refers to
 * either the old or the new contents in full. Once the temporary file exists, each failing step up
 * to the rename leaves through give_up.
 */
#include "shell/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_write.h"
#include "common/file_io.h"

namespace vanto {

std::expected<void, std::string> replace_program_file(const std::filesystem::path& target, std::string_view program) {
  const std::string failed = "Could not install the update: ";
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temp = folder / ("." + target.filename().string() + ".update." + unique_suffix());
  // O_EXCL refuses a name already in use; a failure here returns without unlinking, as no file was
  // created.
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
  // Closed before the rename, because close can still report a write error.
  if (auto closed = file->close(); !closed) return give_up(closed.error());
  if (auto renamed = rename_with_retry(temp, target); !renamed) return give_up(renamed.error());
  // The new program is already in place, so no failure is reported from here on.
  fsync_directory(folder);
  return {};
}

}  // namespace vanto
