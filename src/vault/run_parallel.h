// Work split over threads of its own, for the few jobs that read a whole
// competition at once (its log's replay, its entries written out).
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace vanto {

// Runs f(i) for i in [0, n), on n threads when n > 1; returns when all
// are done.
template <class F>
void run_parallel(std::size_t n, F&& f) {
  if (n == 1) {
    f(0);
    return;
  }
  std::vector<std::jthread> threads;
  threads.reserve(n);
  for (std::size_t i = 0; i < n; ++i) threads.emplace_back([&f, i] { f(i); });
}

}  // namespace vanto
