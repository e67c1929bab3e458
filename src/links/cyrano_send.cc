/*
 * Resolves a piste to one or many addresses, converts the text once and sends the same bytes to
 * each address through the host's send function. The outcome goes two ways: back to the caller,
 * and into the manager's shared problem text, which lasts from one send to the next.
 */
#include "links/cyrano_send.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/json/value.h"
#include "links/cyrano_text.h"

namespace vanto {

std::optional<std::string> send_udp_datagram(int fd, std::string_view bytes, const Ipv4& to, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The octets are already in network order and are copied as they are; only the port needs
  // swapping.
  std::memcpy(&sa.sin_addr.s_addr, to.data(), 4);
  if (::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
    return fileio::last_error_text();
  }
  return std::nullopt;
}

std::vector<std::string> send_datagram_to_targets(const CyranoSender& send, int fd, std::string_view bytes,
                                                  const std::vector<Ipv4>& targets, std::uint16_t port) {
  std::vector<std::string> errors;
  for (const Ipv4& target : targets) {
    if (std::optional<std::string> error = send(fd, bytes, target, port)) errors.push_back(std::move(*error));
  }
  return errors;
}

std::expected<void, std::string> cyrano_send(const CyranoHost& host, CyranoManager& manager, std::string_view piste,
                                             std::string_view text) {
  // This shared pointer keeps the listener object alive until the send is over, even if the
  // manager lets go of it meanwhile.
  const std::shared_ptr<CyranoListener> listener = manager.listener.get();
  if (!listener) return std::unexpected("Not listening on port " + std::to_string(manager.port.load()));

  const std::optional<std::string> heard =
      listener->pisteSenders.with([&](const CyranoPisteMap& pistes) { return pistes.sender_of(piste); });
  std::vector<Ipv4> targets;
  if (heard) {
    // A piste that was heard is not fanned out: if its stored sender does not parse, the targets
    // stay empty and the send fails below.
    if (auto ip = parse_ipv4(*heard)) targets.push_back(*ip);
  } else {
    targets = cyrano_fan_out_targets(host.lan_addresses ? host.lan_addresses() : std::vector<LanAddress>());
  }

  const std::string bytes = utf8_to_latin1(text);
  std::optional<std::string> failure;
  if (targets.empty()) {
    failure = "No Cyrano apparatus known for piste " + std::string(piste);
  } else {
    std::vector<std::string> errors = send_datagram_to_targets(host.send, listener->fd, bytes, targets, listener->port);
    // Errors hold one text per failed target, so equal sizes mean that none was reached; 252
    // errors for 253 targets is still a success. Targets are not empty here, so there is a last
    // error to take.
    if (errors.size() == targets.size()) failure = std::move(errors.back());
  }

  manager.sendProblem.with([&](std::optional<std::string>& problem) {
    if (!failure) {
      problem.reset();
    } else if (problem != failure) {
      log_diag_event(DiagLevel::warn, "cyrano_send_failed", json::Object{{"error", *failure}});
      // Copied, not moved, because the same text is still returned to the caller below.
      problem = failure;
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace vanto
