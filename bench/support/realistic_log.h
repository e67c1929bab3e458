// Entries shaped like a real competition's: check-ins, pool bouts with
// scores, seedings and table results written by a few desks and referees.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "vault/entry.h"

namespace vanto::bench {

// The n-th entry of a deterministic competition.
Entry realistic_entry(std::size_t n);
std::vector<Entry> realistic_entries(std::size_t first, std::size_t count);

// Writes `count` entries to `folder`/log.ndjson (replacing it) and returns
// the file's size in bytes. As real logs do, it also holds older lines
// without checksum, now and then an id written again, and when `damaged`
// a last line torn by a kill, which an open cuts off.
std::size_t write_realistic_log(const std::filesystem::path& folder, std::size_t count, bool damaged = true);

// Puts the torn last line back after an open cut it, and removes the copy
// the open left in `folder`/quarantine.
void restore_damaged_tail(const std::filesystem::path& folder);

}  // namespace vanto::bench
