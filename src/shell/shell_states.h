// The shell's own states, members of ProgramServices.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "common/json/record.h"
#include "common/json/value.h"
#include "common/one_shot.h"

namespace vanto {

// Lets the page skip the update offered at start-up: skip_update takes the
// sender out and fires it; nothing arms the gate again.
struct UpdateGate {
  std::mutex mutex;
  std::optional<OneShot::Sender> sender;  // guarded by mutex; present while armed
};

// The version of an update found by the last check, if any.
struct PendingUpdateState {
  std::mutex mutex;
  std::optional<std::string> version;  // guarded by mutex
};

// Three flags of the quit and shutdown sequence, and whether the shutdown
// has done its work (it may run on a dialog's thread while the event loop
// is asked to end; the loop waits for it).
struct ShutdownGuard {
  std::atomic<bool> exit_confirmed{false};
  std::atomic<bool> prompt_open{false};
  std::atomic<bool> shutdown_started{false};
  std::atomic<bool> shutdown_finished{false};
};

// The last piste payload pushed for the strip-view window.
struct StripViewPayload {
  std::string competitionId;
  std::string title;
  json::Value pistes;
};
VANTO_JSON_RECORD(StripViewPayload, (competitionId, title, pistes))

struct StripViewCache {
  std::mutex mutex;
  std::optional<StripViewPayload> payload;  // guarded by mutex
};

}  // namespace vanto
