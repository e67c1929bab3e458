// SQLite as the side-by-side anchor: what a user would pick instead of the
// log, set up as such a user would (WAL journal, synchronous=FULL), with
// one row per entry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vault/entry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vanto::bench {

// An entry as a row reads back: its five columns (replaces as JSON text).
struct SqliteRow {
  std::string id, key, value, replaces, at;
};

class SqliteLog {
 public:
  // Opens (creating) the database at `path`; aborts on failure.
  explicit SqliteLog(const std::filesystem::path& path);
  ~SqliteLog();
  SqliteLog(const SqliteLog&) = delete;
  SqliteLog& operator=(const SqliteLog&) = delete;

  // One transaction holding the batch's rows.
  void append(const std::vector<Entry>& batch);
  // Every row in insertion order.
  std::vector<SqliteRow> read_all();

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// The database at `path` with the same entries as write_realistic_log's
// log of `count` entries (made once; kept when it already holds them).
void make_sqlite_log(const std::filesystem::path& path, std::size_t count);

}  // namespace vanto::bench
