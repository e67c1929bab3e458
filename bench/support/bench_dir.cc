/*
 * Resolves a benchmark's folder from the environment and, for a fresh start, wipes it before use.
 */
#include "support/bench_dir.h"

#include <cstdlib>
#include <string>

namespace vanto::bench {

std::filesystem::path bench_path(const char* name) {
  const char* base = std::getenv("VANTO_BENCH_DIR");
  return std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
         ("vanto-bench-" + std::string(name));
}

std::filesystem::path fresh_bench_dir(const char* name) {
  const std::filesystem::path dir = bench_path(name);
  // A missing folder is no error for remove_all, so a first run works too.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vanto::bench
