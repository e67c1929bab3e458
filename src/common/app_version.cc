/*
 * Keeps one process-wide version text behind a mutex; the first call with non-blank text fixes it,
 * and readers get their own copy or the default.
 */
#include "common/app_version.h"

#include <mutex>
#include <optional>

#include "common/utf8.h"

namespace vanto {
namespace {
std::mutex g_mutex;
std::optional<std::string> g_version;  // guarded by g_mutex
}  // namespace

void set_app_version(std::string_view version) {
  const std::string_view trimmed = utf8::trim_whitespace(version);
  if (trimmed.empty()) return;
  std::lock_guard lock(g_mutex);
  if (!g_version) g_version = std::string(trimmed);
}

std::string app_version() {
  std::lock_guard lock(g_mutex);
  return g_version.value_or(std::string(kDefaultAppVersion));
}

}  // namespace vanto
