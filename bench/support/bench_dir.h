// Where the benchmarks write: VANTO_BENCH_DIR picks the disk to measure,
// else the system's temporary folder.
#pragma once

#include <filesystem>

namespace vanto::bench {

// The folder "vanto-bench-<name>" there; nothing is created.
std::filesystem::path bench_path(const char* name);

// That folder, emptied and created.
std::filesystem::path fresh_bench_dir(const char* name);

}  // namespace vanto::bench
