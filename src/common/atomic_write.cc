#include "common/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "common/file_io.h"
#include "common/json/writer.h"
#include "common/utc_time.h"
#include "common/utf8.h"

namespace vanto {
namespace fs = std::filesystem;

std::string unique_suffix() {
  thread_local std::mt19937 rng{std::random_device{}()};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld-%08x", static_cast<long long>(ms < 0 ? 0 : ms), static_cast<unsigned>(rng()));
  return buf;
}

fs::path bak_path(const fs::path& path) {
  fs::path p = path;
  p += ".bak";
  return p;
}

namespace {

// Sleeps the whole pause on the monotonic clock, even when interrupted.
void pause_for(std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

// A path's file name when it is a plain name in UTF-8, else empty.
std::string plain_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return {};
  return name;
}

// A link at the temporary name is not followed.
WriteResult write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  auto file = fileio::open_own_file(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!file) return std::unexpected(file.error());
  if (auto r = fileio::write_all(file->fd(), bytes); !r) return r;
  if (auto r = fileio::sync_file(file->fd()); !r) return r;
  return file->close();
}

// Saves the target's current contents as its backup; every failure just
// ends the attempt.
void save_backup(const fs::path& target, const fs::path& folder, const std::string& name, mode_t mode) {
  auto old = fileio::read_file(target, {.follow_links = false});  // fails when there is no target
  if (!old) return;
  const fs::path tmp = folder / ("." + name + ".bak.tmp." + unique_suffix());
  if (write_new_file(tmp, *old, mode)) (void)rename_with_retry(tmp, bak_path(target));
  ::unlink(tmp.c_str());
}

}  // namespace

WriteResult rename_with_retry(const fs::path& from, const fs::path& to) {
  std::string last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    last = fileio::last_error_text();
    pause_for(std::chrono::milliseconds(15 * attempt));
  }
  return std::unexpected(last);
}

void fsync_directory(const fs::path& folder) {
  auto dir = fileio::open_file(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return;
  (void)fileio::sync_file(dir->fd());
}

WriteResult write_file_atomically(const fs::path& path, std::string_view bytes, AtomicWriteOptions options) {
  // A bare file name has the empty parent (the current folder); the empty
  // path and a root have none.
  if (path.empty() || (path.has_root_path() && !path.has_relative_path())) {
    return std::unexpected("Missing parent directory");
  }
  const fs::path folder = path.parent_path();
  if (auto r = fileio::create_directories(folder); !r) return r;
  const std::string name = plain_file_name(path);
  if (name.empty()) return std::unexpected("Invalid file name");

  const mode_t mode = options.private_file ? 0600 : 0666;
  const fs::path tmp = folder / ("." + name + ".tmp." + unique_suffix());
  // A partial temporary would hold on to the space a full disk lacks.
  if (auto r = write_new_file(tmp, bytes, mode); !r) {
    ::unlink(tmp.c_str());
    return r;
  }

  if (options.keep_backup) save_backup(path, folder, name, mode);

  if (auto r = rename_with_retry(tmp, path); !r) {
    ::unlink(tmp.c_str());
    return r;
  }
  fsync_directory(folder);
  return {};
}

bool is_write_temporary_name(std::string_view name) {
  // The suffix: decimal milliseconds, "-", 8 lower-case hex digits.
  const auto tmp = name.rfind(".tmp.");
  if (name.size() < 2 || name[0] != '.' || tmp == std::string_view::npos || tmp < 2) return false;
  const std::string_view suffix = name.substr(tmp + 5);
  const auto dash = suffix.find('-');
  if (dash == 0 || dash == std::string_view::npos || suffix.size() - dash - 1 != 8) return false;
  for (char c : suffix.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
  }
  for (char c : suffix.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::size_t remove_stale_write_temporaries(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_write_temporary_name(name)) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::expected<fs::path, std::string> quarantine_copy(const fs::path& source, const fs::path& quarantine_dir,
                                                     std::string_view label) {
  if (auto r = fileio::create_directories(quarantine_dir); !r) return std::unexpected(r.error());
  // The extension is the text after the last dot; a name without a dot, or
  // whose only dot leads, has none.
  const std::string name = source.filename().native();
  std::string ext = "raw";
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && name != "..") {
    ext = name.substr(dot + 1);
    if (!utf8::is_valid(ext)) ext = "raw";
  }
  const fs::path copy = quarantine_dir / (std::string(label) + "-corrupt-" + unique_suffix() + "." + ext);
  std::error_code ec;
  fs::copy_file(source, copy, fs::copy_options::none, ec);
  if (ec) return std::unexpected(ec.message());
  ::chmod(copy.c_str(), 0600);
  return copy;
}

WriteResult write_json_pretty_atomically(const fs::path& path,
                                         const std::unordered_map<std::string, std::string>& cache) {
  std::string text;
  json::Writer w(text, json::Style::pretty);
  w.begin_object();
  for (const auto& [key, value] : cache) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
  return write_file_atomically(path, text, {.keep_backup = true, .private_file = true});
}

}  // namespace vanto
