// One open competition: its log, metadata, LAN sessions and sync state,
// loaded once from its folder and shared (by reference counting) between
// the desktop commands, the background jobs and the running LAN server.
//
// Memory is the authority while the competition is open: files are
// written from it and never re-read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vault/competition_meta.h"
#include "vault/entry_log.h"
#include "vault/session_store.h"
#include "vault/sync_state.h"
#include "vault/team_record.h"

namespace vanto {

// Everything a competition holds; reachable only under its lock.
struct CompetitionState {
  std::filesystem::path folder;
  EntryLogState log;  // entries in log order and their id set
  LocalServerMeta meta;
  SessionStore sessions;
  SyncCursorState sync;
  std::optional<std::string> lastSnapshot;  // createdAt of the newest snapshot
  std::uint64_t quarantinedLines = 0;       // bad log lines found when opened
  bool recoveredFromBackup = false;         // the log was rewritten or a state file came from its .bak
  std::unordered_map<std::string, std::vector<TeamRecord>> team_list_cache;  // event id -> teams
  bool dirty = false;                                                        // changed since the last snapshot

  std::filesystem::path log_path() const { return folder / "log.ndjson"; }
  std::filesystem::path quarantine_dir() const { return folder / "quarantine"; }
  std::filesystem::path snapshots_dir() const { return folder / "snapshots"; }
};

// Appends the entries of `batch` that are new to the log (see
// append_log_entries); when any was added, empties the team-list cache and
// sets the dirty flag. The caller holds the competition's lock.
std::expected<std::size_t, std::string> append_entries(CompetitionState& competition, std::vector<Entry> batch);

class CompetitionVault {
 public:
  CompetitionVault(std::string id, CompetitionState state) : id_(std::move(id)), state_(std::move(state)) {}
  CompetitionVault(const CompetitionVault&) = delete;
  CompetitionVault& operator=(const CompetitionVault&) = delete;

  const std::string& id() const noexcept { return id_; }

  // The state with the competition's lock held for as long as this lives.
  class Locked {
   public:
    CompetitionState& operator*() const noexcept { return *state_; }
    CompetitionState* operator->() const noexcept { return state_; }

   private:
    friend class CompetitionVault;
    Locked(std::mutex& m, CompetitionState& s) : lock_(m), state_(&s) {}
    std::unique_lock<std::mutex> lock_;
    CompetitionState* state_;
  };
  Locked lock() { return Locked(mutex_, state_); }

 private:
  const std::string id_;
  std::mutex mutex_;  // guards state_
  CompetitionState state_;
};

}  // namespace vanto
