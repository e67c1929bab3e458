/*
 * Passes the link's events and wake-lock wishes on to the application's callbacks, skipping any
 * that is not set.
 */
#include "links/brq2_host.h"

namespace vanto {

void emit_brq2_status(const Brq2Host& host, const Brq2Status& status) {
  if (host.emit) host.emit("brq2-status", to_json(status));
}

void emit_brq2_message(const Brq2Host& host, const Brq2Message& message) {
  if (host.emit) host.emit("brq2", json::record_text(message));
}

void set_brq2_wake_lock(Runtime& rt, const std::shared_ptr<const Brq2Host>& host, Brq2Manager& manager, bool hold) {
  // The callback holds its own reference to `host`, since it runs later on the blocking pool.
  manager.request_wake_lock(hold, rt.blocking_pool(), [host](bool h) {
    if (host->set_wake_lock) host->set_wake_lock("brq2", h);
  });
}

}  // namespace vanto
