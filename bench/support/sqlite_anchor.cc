/*
 * Stores entries as rows of a SQLite table and reads them all back, aborting the process when a
 * checked call fails. Opening prepares one insert statement, which append reuses for each entry
 * inside one transaction per batch. make_sqlite_log fills a database from generated entries and
 * leaves an existing one alone when its row count already matches.
 */
#include "support/sqlite_anchor.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "support/realistic_log.h"

namespace vanto::bench {

namespace {

// sqlite3_step reports success as ROW or DONE rather than OK, so one check serves it and the other
// calls alike.
void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "sqlite %s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  std::abort();
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

std::string column_text(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  // The text is fetched before its byte count, so the count is that of the UTF-8 form; NULL gives
  // a null pointer and length 0.
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

}  // namespace

SqliteLog::SqliteLog(const std::filesystem::path& path) {
  check(sqlite3_open(path.c_str(), &db_), db_, "open");
  exec(db_, "PRAGMA journal_mode=WAL");
  exec(db_, "PRAGMA synchronous=FULL");
  exec(db_,
       "CREATE TABLE IF NOT EXISTS entries (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, key TEXT NOT NULL, "
       "value TEXT NOT NULL, replaces TEXT NOT NULL, at TEXT NOT NULL)");
  // A repeated id breaks UNIQUE and is skipped without an error, so the first row stays. seq is
  // left out and SQLite assigns it, which gives read_all its order.
  check(sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO entries (id, key, value, replaces, at) VALUES (?,?,?,?,?)", -1,
                           &insert_, nullptr),
        db_, "prepare");
}

SqliteLog::~SqliteLog() {
  // sqlite3_close refuses to close a connection that still has an unfinalized statement.
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

void SqliteLog::append(const std::vector<Entry>& batch) {
  exec(db_, "BEGIN");
  for (const Entry& e : batch) {
    // A JSON array built by hand: ids a and b give ["a","b"], and no ids give [].
    std::string replaces = "[";
    for (std::size_t i = 0; i < e.replaces.size(); ++i) {
      if (i) replaces += ',';
      replaces += json::string_text(e.replaces[i]);
    }
    replaces += ']';
    const std::string_view value = e.value.text();
    sqlite3_bind_text(insert_, 1, e.id.data(), static_cast<int>(e.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 2, e.key.data(), static_cast<int>(e.key.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 4, replaces.data(), static_cast<int>(replaces.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 5, e.at.data(), static_cast<int>(e.at.size()), SQLITE_STATIC);
    check(sqlite3_step(insert_), db_, "insert");
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(insert_);
  }
  exec(db_, "COMMIT");
}

std::vector<SqliteRow> SqliteLog::read_all() {
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db_, "SELECT id, key, value, replaces, at FROM entries ORDER BY seq", -1, &st, nullptr), db_,
        "prepare");
  std::vector<SqliteRow> rows;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rows.push_back(
        {column_text(st, 0), column_text(st, 1), column_text(st, 2), column_text(st, 3), column_text(st, 4)});
  }
  // The loop ends on anything but a row; an error aborts here instead of passing off a partial
  // list as complete.
  check(rc, db_, "select");
  sqlite3_finalize(st);
  return rows;
}

void make_sqlite_log(const std::filesystem::path& path, std::size_t count) {
  {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      SqliteLog db(path);
      if (db.read_all().size() == count) return;
    }
  }
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-wal");
  std::filesystem::remove(path.string() + "-shm");
  SqliteLog db(path);
  constexpr std::size_t kBatch = 10000;
  // The last batch takes what is left: 25000 entries go in as 10000, 10000 and 5000.
  for (std::size_t first = 0; first < count; first += kBatch) {
    db.append(realistic_entries(first, std::min(kBatch, count - first)));
  }
}

}  // namespace vanto::bench
