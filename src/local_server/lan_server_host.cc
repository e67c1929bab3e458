/*
 * Encodes a change reason as JSON text and passes it to the page's emitter.
 */
#include "local_server/lan_server_host.h"

#include "common/json/writer.h"

namespace vanto {

void notify_local_server_changed(const LanServerHost& host, std::string_view reason) {
  if (host.emit) host.emit("local-server-changed", json::string_text(reason));
}

}  // namespace vanto
