// Thin wrappers over the POSIX file calls that state files, logs and
// archives use. Errors are the operating system's own text
// ("No such file or directory").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vanto::fileio {

using Status = std::expected<void, std::string>;

// The operating system's text for an errno value.
std::string error_text(int err);
std::string last_error_text();  // for the current errno

// An open file descriptor, closed on destruction.
class File {
 public:
  File() = default;
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  int fd() const noexcept { return fd_; }
  bool is_open() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; the error of close(2), if any.
  Status close() noexcept;

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added.
std::expected<File, std::string> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The error of the opens and reads below for what is not a regular file (a
// FIFO, a device, a link where links are not followed); a folder gives the
// system's "Is a directory".
inline constexpr std::string_view kNotRegularFile = "Not a regular file";

// Opens one of the program's own files: a link in its place is not
// followed, and anything but a regular file is refused with
// kNotRegularFile, without blocking on a FIFO. O_CLOEXEC is added.
// O_NOATIME in `flags` is a request: where the file's owner is someone the
// process may not ask it for, the file is opened without it. `status`, when
// given, receives the open file's fstat (taken for the check anyway).
std::expected<File, std::string> open_own_file(const std::filesystem::path& path, int flags, mode_t mode = 0,
                                               struct ::stat* status = nullptr);

// Writes all of `data`, continuing after short writes and EINTR.
Status write_all(int fd, std::string_view data);
// fsync / fdatasync, repeated while interrupted.
Status sync_file(int fd);
Status sync_data(int fd);

// The error of read_file for a file longer than its limit.
inline constexpr std::string_view kFileTooLarge = "File exceeds the read limit";

struct ReadOptions {
  std::size_t max_bytes = SIZE_MAX;  // more than this is kFileTooLarge, whatever the file reports
  bool follow_links = true;          // false for the program's own files
};

// The whole contents of a regular file; anything else is kNotRegularFile
// (and a FIFO is never waited on).
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, const ReadOptions& options = {});

// Creates a folder and its missing ancestors with mode 0777 (before umask),
// syncing the parent of each folder it creates so that the new entry
// survives a power cut.
Status create_directories(const std::filesystem::path& path);

// Test seam for write failures. When set, the hook is called before every
// write(2) of write_all with the number of bytes about to be written. It
// returns that number or fewer to let the write go ahead (shortened), or a
// negative errno value to make the write fail with that error.
using WriteHook = long (*)(int fd, std::size_t len);
void set_write_hook_for_testing(WriteHook hook);

}  // namespace vanto::fileio
