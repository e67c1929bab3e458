// Our layer over the system's mDNS daemon (Avahi, through avahi-client): one
// DNS-SD service with its TXT records, and the address records of the host
// name its service record points at, announced on IPv4 only.
//
// Every advert runs its own responder: its own connection to the daemon with
// its own poll thread, so withdrawing one advert never touches another.
// Name collisions are the daemon's job: when the instance name or the host
// name is taken on the network, or the instance name by another advert of
// this machine, the advert takes the alternative name the daemon's library
// offers ("vanto #2", "vanto-hub-2.local") and reports the name actually
// registered. The host's address records and the service are two entry
// groups, so a collision says which of the two names is taken. Adverts of
// this machine may share a host name: their address records agree.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vanto::mdns {

struct ServiceDescription {
  std::string service_type;   // with its domain: "_http._tcp.local."
  std::string instance_name;  // "vanto"
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // key, value; announced in this order
  std::string host_name;                                 // the target of the service record: "vanto-hub.local."
  std::vector<std::string> ipv4;                         // dotted addresses announced for host_name
};

// The usable IPv4 addresses of this machine, as a responder in automatic
// address mode would pick them: every interface that is up and not a
// loopback, IPv6 left out. Empty when the list cannot be read. Blocking.
std::vector<std::string> machine_ipv4_addresses();

class Advert;

// One announcement, registered with the daemon. Destroying it withdraws it.
// One owner at a time; the accessors may be called while the daemon renames
// the advert after a collision (they are safe against the responder's thread).
class MdnsAdvert {
 public:
  explicit MdnsAdvert(std::unique_ptr<Advert> advert);
  ~MdnsAdvert();
  MdnsAdvert(MdnsAdvert&&) noexcept;
  MdnsAdvert& operator=(MdnsAdvert&&) noexcept;

  // The names as registered now; they change only after a collision.
  std::string instance_name() const;
  // The host name without its final dot ("vanto-hub.local").
  std::string host_name() const;
  // Instance name, a dot, the service type: "vanto._http._tcp.local.".
  std::string full_name() const;

  // Replaces the announced addresses of the host name (same names, same
  // service) and waits for the daemon to confirm, as publish does. On failure
  // the advert announces nothing any more; withdraw or drop it.
  std::expected<void, std::string> reannounce(const std::vector<std::string>& ipv4);

  // Unregisters the service and the host's addresses, then ends the
  // responder; the daemon sends the goodbye on the network. Idempotent.
  void withdraw();

 private:
  std::unique_ptr<Advert> advert_;  // null once withdrawn
};

// Registers the description with the daemon and waits (bounded, a few
// seconds) until the daemon has probed the names and announces them, so the
// names reported are the ones taken. Fails with a text, and leaves nothing
// registered, when the daemon cannot be reached (not running, no system bus),
// refuses a record, or keeps finding the names taken.
std::expected<MdnsAdvert, std::string> publish(const ServiceDescription& description);

// Withdraws the advert (service first, then the host's addresses, then the
// responder) and drops it. Never fails: a daemon that has gone away has
// dropped the records with the connection.
void stop_mdns_advert(MdnsAdvert advert);

}  // namespace vanto::mdns
