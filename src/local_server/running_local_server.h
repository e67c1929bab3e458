// The record of the LAN server that runs: owned by the manager while the
// run lasts, taken out of it whole by a stop, a take-over or the shutdown.
//
// Dropping the record, whoever drops it, ends the run: its stop signal
// fires (the serve task closes the listener and ends every open
// connection, event streams included) and its mDNS advert is withdrawn.
// Withdrawing talks to the daemon, so drop a record with an advert off the
// manager's lock (the blocking pool, or a thread of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/one_shot.h"
#include "local_server/lan_server_state.h"
#include "platform/mdns/mdns_advert.h"

namespace vanto {

struct RunningLocalServer {
  std::function<void()> stop_signal;  // fires the graceful stop; dropping it fires it too; empty once fired
  std::optional<OneShot::Receiver> listener_closed;  // fires once the run's listener is closed and its port free
  std::string hostToken;                             // bearer token of the host laptop's session
  std::string hostDevicePrefix;                      // host account followed by ".h-host"
  std::optional<mdns::MdnsAdvert> advert;            // absent when announcing failed
  std::shared_ptr<LanServerState> state;
  std::uint64_t runSerial = 0;  // lets work done outside the lock recognise its run
  std::uint16_t port = 0;       // the port actually bound
};

}  // namespace vanto
