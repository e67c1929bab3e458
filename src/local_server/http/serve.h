// The serve task of one server run: accepts connections on the listener and
// serves each on a strand of its own, under the limits of `limits` (how
// many connections and streams, how much body memory, which descriptors
// stay free: server_limits.h), until the stop signal fires (or its sender
// is dropped). Then it closes the listener, asks every open connection to
// end gracefully (requests being handled get their replies, event streams
// end) and finishes once the last connection has closed.
#pragma once

#include "common/one_shot.h"
#include "local_server/http/handler.h"
#include "local_server/http/listener.h"
#include "local_server/http/server_limits.h"

namespace vanto::http {

struct ServeSignals {
  OneShot::Receiver listener_closed;  // the port is free again
  OneShot::Receiver finished;         // every connection of the run has closed
};

// Starts the detached serve task on the listener's executor. The handler
// (and what it holds, the server state) is let go of once the task has
// finished.
ServeSignals spawn_serve_task(Listener listener, RequestHandler handler, OneShot::Receiver stop,
                              ServerLimits limits = {});

}  // namespace vanto::http
