// Puts the session counters that the log exchanges change (a session's
// `entriesWritten` and `lastSeenAt`) into sessions.json without a write per
// exchange: the first change after a write schedules one write, `interval`
// later, on the runtime's blocking pool; later changes ride along with it.
// So the counters reach the disk at most `interval` after they changed (or
// sooner, with any other write of the file: a join, a revocation, a
// rotation), and the stop of a run writes what is left at once. A crash may
// lose the last interval's counters; the entries they count are on disk
// before their exchange answers.
//
// Thread-safe. Locks: its own mutex is never held while the competition's
// lock is taken.
#pragma once

#include <chrono>
#include <memory>

#include "common/runtime.h"
#include "vault/competition_vault.h"

namespace vanto {

inline constexpr std::chrono::milliseconds kSessionSaveInterval{1000};

class SessionSaver {
 public:
  SessionSaver() : SessionSaver(kSessionSaveInterval) {}
  explicit SessionSaver(std::chrono::milliseconds interval);
  SessionSaver(const SessionSaver&) = delete;
  SessionSaver& operator=(const SessionSaver&) = delete;

  // After counters of `vault` changed, with its lock released. Never waits
  // for the disk when `runtime` is given; without one the write happens at
  // once (handlers run in place in tests). A scheduled write that the
  // runtime drops unrun (it is torn down) is done when it is dropped.
  void changed(Runtime* runtime, const std::shared_ptr<CompetitionVault>& vault);
  // Writes now what changed since the last write; blocking, so off the
  // runtime's workers (the stop of a run).
  void flush();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vanto
