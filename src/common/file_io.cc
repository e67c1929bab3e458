#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace vanto::fileio {
namespace {
std::atomic<WriteHook> g_write_hook{nullptr};
}

std::string error_text(int err) { return std::system_category().message(err); }

std::string last_error_text() { return error_text(errno); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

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

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto file = open_file(path, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  std::string out;
  struct stat st{};
  if (::fstat(file->fd(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file->fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error_text());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Status create_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};  // the current folder
  // std::filesystem creates with 0777 & ~umask, as wanted.
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

void set_write_hook_for_testing(WriteHook hook) { g_write_hook.store(hook); }

}  // namespace vanto::fileio
