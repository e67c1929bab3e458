/*
 * Appends diagnostic records as JSON lines to a file that is opened anew for each record, so no
 * handle outlives a rotation. The folder is shared state: until it is set, records are dropped,
 * and its mutex is held from the size check to the end of the append.
 */
#include "common/diag_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "common/file_io.h"
#include "common/json/writer.h"
#include "common/utc_time.h"

namespace vanto {
namespace fs = std::filesystem;
namespace {

std::mutex g_mutex;                // serialises records and rotations
std::optional<fs::path> g_folder;  // guarded by g_mutex

fs::path numbered(const fs::path& folder, int n) { return folder / ("desktop." + std::to_string(n) + ".jsonl"); }

void rotate(const fs::path& folder) {
  // Runs from the highest number down so that each target has already moved on: 4 replaces 5,
  // whose contents are lost, then 3 becomes 4, and so on until 1 is free for the current file.
  for (int n = kDiagRotatedFiles - 1; n >= 1; --n) {
    const fs::path from = numbered(folder, n);
    std::error_code ec;
    if (fs::exists(from, ec)) std::rename(from.c_str(), numbered(folder, n + 1).c_str());
  }
  std::rename((folder / "desktop.jsonl").c_str(), numbered(folder, 1).c_str());
}

}  // namespace

std::string_view diag_level_text(DiagLevel level) {
  switch (level) {
    case DiagLevel::info:
      return "info";
    case DiagLevel::warn:
      return "warn";
    case DiagLevel::error:
      return "error";
  }
  return "info";
}

void set_diag_log_folder(const fs::path& folder) {
  std::lock_guard lock(g_mutex);
  if (g_folder) return;
  g_folder = folder;
  (void)fileio::create_directories(folder);
}

fs::path diag_log_folder() {
  std::lock_guard lock(g_mutex);
  return g_folder.value_or(fs::path());
}

void log_diag_event(DiagLevel level, std::string_view event, json::Value fields) {
  std::lock_guard lock(g_mutex);
  if (!g_folder) return;
  const fs::path& folder = *g_folder;
  (void)fileio::create_directories(folder);

  const fs::path current = folder / "desktop.jsonl";
  struct stat st {};
  // The size is checked before the append, so a file can pass the limit by its last record. When
  // there is no file yet, stat fails and nothing rotates.
  if (::stat(current.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kDiagRotateBytes) {
    rotate(folder);
  }

  json::Object record{
      {"at", utc_now_iso()}, {"event", event}, {"fields", std::move(fields)}, {"level", diag_level_text(level)}};
  const std::string line = json::to_compact(json::Value(std::move(record)));

  auto file = fileio::open_file(current, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!file) return;
  (void)fileio::write_all(file->fd(), line);
  (void)fileio::write_all(file->fd(), "\n");
}

void with_diag_log_locked(const std::function<void(const fs::path& folder)>& f) {
  std::lock_guard lock(g_mutex);
  // The mutex is not recursive, so calling diag_log_folder or set_diag_log_folder from f would
  // deadlock; f uses its argument instead.
  f(g_folder.value_or(fs::path()));
}

void reset_diag_log_for_testing() {
  std::lock_guard lock(g_mutex);
  g_folder.reset();
}

}  // namespace vanto
