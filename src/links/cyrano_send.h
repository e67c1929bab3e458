// Sending a text from the page to the apparatus of one piste: to the
// address last heard for it, or, while it has not been heard, to every
// host of the machine's LAN networks (cyrano_fan_out_targets). Runs on the
// GUI thread and holds no lock while it sends.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "links/cyrano_host.h"
#include "links/cyrano_manager.h"

namespace vanto {

// Sends `bytes` from `fd` to each target at `port`, one after the other; a
// failed send does not stop the others. The error text of every failure.
std::vector<std::string> send_datagram_to_targets(const CyranoSender& send, int fd, std::string_view bytes,
                                                  const std::vector<Ipv4>& targets, std::uint16_t port);

// Sends `text` (UTF-8, sent as ISO-8859-1) for `piste` (exact text).
// Failures:
//   "Not listening on port {port}"            no listener; nothing else changes;
//   "No Cyrano apparatus known for piste {p}"  the piste was not heard and
//                                              there is no LAN address to fan out to;
//   the last send's error text                 every target failed.
// Reaching one target is a success and clears `sendProblem`; a failure
// other than the first sets it, logging warn cyrano_send_failed {error}
// only when the text differs from the one it holds.
std::expected<void, std::string> cyrano_send(const CyranoHost& host, CyranoManager& manager, std::string_view piste,
                                             std::string_view text);

}  // namespace vanto
