// A process that takes the single-instance guard on a data folder, for the
// two-process tests. Usage: instance_child <data folder>
//
// Writes one line: "acquired", "another instance" or "error: <text>", and
// "woken" each time a wake request reaches it. While it holds the guard it
// reads lines from its input: "release" releases the guard twice and
// writes "released"; the end of the input ends the process (which releases
// the guard too).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "shell/single_instance.h"

namespace {

std::mutex g_out_mutex;

// Lines come from two threads; each goes out whole, at once.
void say(std::string_view line) {
  std::lock_guard lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: instance_child <data folder>\n");
    return 2;
  }
  auto claim = vanto::acquire_single_instance(argv[1], [] { say("woken"); });
  if (!claim) {
    say("error: " + claim.error());
    return 0;
  }
  if (std::holds_alternative<vanto::AnotherInstanceRuns>(*claim)) {
    say("another instance");
    return 0;
  }
  vanto::SingleInstanceGuard state(std::move(std::get<vanto::InstanceGuard>(*claim)));
  say("acquired");
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "release") {
      vanto::release_single_instance(state);
      vanto::release_single_instance(state);
      say("released");
    }
  }
  return 0;
}
