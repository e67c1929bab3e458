/*
 * Opens, reads, writes and syncs files straight through the POSIX calls, returning failures as the
 * operating system's text. Descriptors travel in a File, which owns them until it is closed or
 * released. open_file is the base of the opens; open_regular adds the file type checks, and
 * open_own_file and read_file go through it. Since errors carry only text, code that must react to
 * one errno compares with error_text of that errno. The only shared state is the write hook, which
 * write_all consults before each write.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace vanto::fileio {
namespace {
std::atomic<WriteHook> g_write_hook{nullptr};
}

std::string error_text(int err) { return std::system_category().message(err); }

std::string last_error_text() { return error_text(errno); }

// Without the self check, close would drop the very descriptor to be kept. An error from closing
// the old one is lost.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

// The descriptor is given up before the call, so a second close does nothing even if this one
// fails. EINTR counts as success: Linux has freed the number by then, and a retry could close a
// file another thread just opened.
Status File::close() noexcept {
  if (fd_ < 0) return {};
  const int fd = release();
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error_text());
  return {};
}

std::expected<File, std::string> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error_text());
  return File(fd);
}

// With 10 bytes and a first write of 4, the next pass offers the remaining 6. On failure, what was
// already written stays in the file.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    std::size_t len = data.size();
    if (WriteHook hook = g_write_hook.load(std::memory_order_relaxed)) {
      const long allowed = hook(fd, len);
      if (allowed < 0) return std::unexpected(error_text(static_cast<int>(-allowed)));
      len = std::min(len, static_cast<std::size_t>(allowed));
    }
    const ssize_t n = ::write(fd, data.data(), len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error_text());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status sync_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error_text());
  }
  return {};
}

Status sync_data(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error_text());
  }
  return {};
}

namespace {

// O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again for
// the regular file that passes the check.
std::expected<File, std::string> open_regular(const std::filesystem::path& path, int flags, mode_t mode,
                                              bool follow_links, struct ::stat* status) {
  flags |= O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  auto file = open_file(path, flags, mode);
  if (!file && (flags & O_NOATIME) && file.error() == error_text(EPERM))
    file = open_file(path, flags & ~O_NOATIME, mode);
  if (!file) {
    if (!follow_links && file.error() == error_text(ELOOP)) return std::unexpected(std::string(kNotRegularFile));
    return file;
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the file returned even if
  // the path changes meanwhile.
  if (::fstat(file->fd(), &st) != 0) return std::unexpected(last_error_text());
  if (S_ISDIR(st.st_mode)) return std::unexpected(error_text(EISDIR));  // the system's own word for it
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  const int fl = ::fcntl(file->fd(), F_GETFL);
  if (fl < 0 || ::fcntl(file->fd(), F_SETFL, fl & ~O_NONBLOCK) != 0) return std::unexpected(last_error_text());
  if (status) *status = st;
  return file;
}

}  // namespace

std::expected<File, std::string> open_own_file(const std::filesystem::path& path, int flags, mode_t mode,
                                               struct ::stat* status) {
  return open_regular(path, flags, mode, false, status);
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, const ReadOptions& options) {
  auto file = open_regular(path, O_RDONLY, 0, options.follow_links, nullptr);
  if (!file) return std::unexpected(file.error());
  std::string out;
  struct stat st {};
  if (::fstat(file->fd(), &st) == 0 && st.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), options.max_bytes));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file->fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error_text());
    }
    if (n == 0) break;
    // out never exceeds the limit, so the subtraction cannot wrap, whereas a sum could with
    // SIZE_MAX. With a limit of 100000 and 65536 bytes held, 34464 more fit and 34465 fail.
    if (static_cast<std::size_t>(n) > options.max_bytes - out.size())
      return std::unexpected(std::string(kFileTooLarge));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Status create_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};  // the current folder
  // Walks down from the top, creating what is missing; mkdir's 0777 is
  // reduced by the umask as usual.
  std::filesystem::path at;
  for (const auto& part : path) {
    at /= part;
    // A trailing slash, as in a/b/, yields an empty last part; neither it nor the root needs a
    // mkdir.
    if (part == at.root_path() || part.empty()) continue;
    if (::mkdir(at.c_str(), 0777) == 0) {
      const std::filesystem::path parent = at.parent_path();
      if (auto dir = open_file(parent.empty() ? std::filesystem::path(".") : parent, O_RDONLY | O_DIRECTORY)) {
        (void)sync_file(dir->fd());
      }
      continue;
    }
    // Something is already there; if it is not a folder, the next mkdir or the stat below reports
    // it.
    if (errno != EEXIST) return std::unexpected(last_error_text());
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error_text());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(error_text(ENOTDIR));
  return {};
}

void set_write_hook_for_testing(WriteHook hook) { g_write_hook.store(hook); }

}  // namespace vanto::fileio
