#include "platform/mdns/mdns_advert.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace vanto::mdns {
namespace {

// Probing takes about a second; a daemon that has not settled by then is
// busy with its own host name and will announce ours when it is done.
constexpr auto kSettleTimeout = std::chrono::seconds(5);
// A name still taken after this many alternatives is given up.
constexpr int kMaxRenames = 32;
// One TXT string (key=value) is at most this many bytes on the wire.
constexpr std::size_t kMaxTxtItem = 255;

struct AnnouncedAddress {
  AvahiAddress address;
  AvahiIfIndex interface;  // the interface carrying the address, or AVAHI_IF_UNSPEC
};

std::string without_final_dot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

// "_http._tcp.local." -> {"_http._tcp", "local"}.
std::expected<std::pair<std::string, std::string>, std::string> split_service_type(std::string_view full) {
  const std::string name = without_final_dot(full);
  for (std::string_view proto : {"._tcp", "._udp"}) {
    const std::size_t at = name.find(proto);
    if (at == std::string::npos) continue;
    const std::size_t end = at + proto.size();
    if (end == name.size()) return std::pair{name, std::string("local")};
    if (name[end] == '.') return std::pair{name.substr(0, end), name.substr(end + 1)};
  }
  return std::unexpected("Not a service type: " + std::string(full));
}

// The alternative the daemon's library offers for the first label, the domain kept.
std::string alternative_host(const std::string& host) {
  const std::size_t dot = host.find('.');
  const std::string label = host.substr(0, dot);
  char* next = avahi_alternative_host_name(label.c_str());
  std::string out = next ? next : label + "-2";
  avahi_free(next);
  if (dot != std::string::npos) out += host.substr(dot);
  return out;
}

std::string alternative_instance(const std::string& instance) {
  char* next = avahi_alternative_service_name(instance.c_str());
  std::string out = next ? next : instance + " #2";
  avahi_free(next);
  return out;
}

std::expected<std::vector<AnnouncedAddress>, std::string> locate_addresses(const std::vector<std::string>& dotted) {
  std::vector<std::pair<in_addr_t, AvahiIfIndex>> local;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      const unsigned index = if_nametoindex(i->ifa_name);
      if (index == 0) continue;
      local.emplace_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr,
                         static_cast<AvahiIfIndex>(index));
    }
    freeifaddrs(list);
  }
  std::vector<AnnouncedAddress> out;
  for (const std::string& text : dotted) {
    AnnouncedAddress a{};
    if (!avahi_address_parse(text.c_str(), AVAHI_PROTO_INET, &a.address))
      return std::unexpected("Not an IPv4 address: " + text);
    const auto found =
        std::find_if(local.begin(), local.end(), [&](const auto& l) { return l.first == a.address.data.ipv4.address; });
    a.interface = found == local.end() ? AVAHI_IF_UNSPEC : found->second;
    out.push_back(a);
  }
  return out;
}

}  // namespace

std::vector<std::string> machine_ipv4_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text)) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

// One advert's responder: a daemon connection served by its own poll thread.
// Avahi objects are touched only on the poll thread or under the poll lock.
// Lock order: the poll lock, then mu_.
class Advert {
 public:
  Advert(std::string type, std::string domain, const ServiceDescription& d, std::vector<AnnouncedAddress> addresses)
      : type_(std::move(type)),
        domain_(std::move(domain)),
        port_(d.port),
        txt_(d.txt),
        addresses_(std::move(addresses)),
        instance_(d.instance_name),
        host_(without_final_dot(d.host_name)) {}

  ~Advert() {
    if (started_) avahi_threaded_poll_stop(poll_);
    // Service first, then the host's addresses, then the connection.
    if (service_group_) avahi_entry_group_free(service_group_);
    if (host_group_) avahi_entry_group_free(host_group_);
    if (client_) avahi_client_free(client_);
    if (poll_) avahi_threaded_poll_free(poll_);
  }
  Advert(const Advert&) = delete;
  Advert& operator=(const Advert&) = delete;

  std::expected<void, std::string> start() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return std::unexpected("Could not start the mDNS responder");
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon fails here at once. The
    // callback may already run inside this call, before the thread starts.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &Advert::on_client, this, &error);
    if (!client_) return std::unexpected(std::string("The mDNS daemon is not reachable: ") + avahi_strerror(error));
    if (avahi_threaded_poll_start(poll_) < 0) return std::unexpected("Could not start the mDNS responder");
    started_ = true;
    return wait_settled();
  }

  std::expected<void, std::string> reannounce(std::vector<AnnouncedAddress> addresses) {
    avahi_threaded_poll_lock(poll_);
    {
      std::lock_guard lock(mu_);
      if (phase_ == Phase::kFailed && dead_) {
        avahi_threaded_poll_unlock(poll_);
        return std::unexpected(error_);
      }
      phase_ = Phase::kPending;
    }
    addresses_ = std::move(addresses);
    if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) register_all();
    // Otherwise the daemon is busy with its own name; on_client registers when it is back.
    avahi_threaded_poll_unlock(poll_);
    return wait_settled();
  }

  std::string instance_name() const {
    std::lock_guard lock(mu_);
    return instance_;
  }
  std::string host_name() const {
    std::lock_guard lock(mu_);
    return host_;
  }
  std::string full_name() const {
    std::lock_guard lock(mu_);
    return instance_ + "." + type_ + "." + domain_ + ".";
  }

 private:
  enum class Phase { kPending, kEstablished, kFailed };

  static void on_client(AvahiClient* c, AvahiClientState state, void* self_ptr) {
    auto* self = static_cast<Advert*>(self_ptr);
    self->client_ = c;  // also during avahi_client_new, before it has returned
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        if (self->needs_register_) self->register_all();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon re-probes its own host name; ours waits until it runs again.
        self->reset_groups();
        self->needs_register_ = true;
        break;
      case AVAHI_CLIENT_FAILURE:
        self->dead_ = true;
        self->fail(std::string("The mDNS daemon connection failed: ") + avahi_strerror(avahi_client_errno(c)));
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  static void on_group(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self_ptr) {
    auto* self = static_cast<Advert*>(self_ptr);
    const bool host = g == self->host_group_;
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        (host ? self->host_ok_ : self->service_ok_) = true;
        self->settle_if_done();
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Someone on the network holds the name: take the next one. The
        // service record points at the host, so a new host means both again.
        if (host) {
          self->rename(true);
          self->register_all();
        } else {
          self->rename(false);
          self->register_service();
        }
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->fail(std::string("The mDNS daemon dropped the advert: ") +
                   avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  // Both groups from scratch: the host's addresses, then the service.
  void register_all() {
    needs_register_ = false;
    if (register_host()) register_service();
  }

  bool register_host() {
    host_ok_ = addresses_.empty();  // no addresses: no host records to wait for
    if (host_group_) avahi_entry_group_reset(host_group_);
    if (addresses_.empty()) return true;
    if (!host_group_ && !(host_group_ = avahi_entry_group_new(client_, &Advert::on_group, this)))
      return fail_with_errno("Could not create the mDNS host records");
    for (;;) {
      int rc = 0;
      const std::string host = host_name();
      for (const AnnouncedAddress& a : addresses_) {
        // No reverse record: the daemon already answers for its own addresses.
        rc = avahi_entry_group_add_address(host_group_, a.interface, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                           host.c_str(), &a.address);
        if (rc < 0) break;
      }
      if (rc == AVAHI_ERR_COLLISION) {  // taken by another advert of this machine
        avahi_entry_group_reset(host_group_);
        if (!rename(true)) return false;
        continue;
      }
      if (rc < 0) return fail_with(std::string("Could not add the mDNS host records: ") + avahi_strerror(rc));
      rc = avahi_entry_group_commit(host_group_);
      if (rc < 0) return fail_with(std::string("Could not register the mDNS host records: ") + avahi_strerror(rc));
      return true;
    }
  }

  bool register_service() {
    service_ok_ = false;
    if (service_group_) avahi_entry_group_reset(service_group_);
    if (!service_group_ && !(service_group_ = avahi_entry_group_new(client_, &Advert::on_group, this)))
      return fail_with_errno("Could not create the mDNS service record");
    // Announced where the host's addresses are; everywhere when one is not local.
    std::vector<AvahiIfIndex> interfaces;
    for (const AnnouncedAddress& a : addresses_)
      if (std::find(interfaces.begin(), interfaces.end(), a.interface) == interfaces.end())
        interfaces.push_back(a.interface);
    if (interfaces.empty() || std::find(interfaces.begin(), interfaces.end(), AVAHI_IF_UNSPEC) != interfaces.end())
      interfaces = {AVAHI_IF_UNSPEC};
    AvahiStringList* txt = nullptr;
    // The list is kept newest first and goes on the wire oldest first.
    for (const auto& [key, value] : txt_) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    const std::string host = host_name();
    int rc = 0;
    for (;;) {
      const std::string instance = instance_name();
      for (AvahiIfIndex i : interfaces) {
        rc = avahi_entry_group_add_service_strlst(service_group_, i, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                  instance.c_str(), type_.c_str(), domain_.c_str(), host.c_str(), port_,
                                                  txt);
        if (rc < 0) break;
      }
      if (rc != AVAHI_ERR_COLLISION) break;
      avahi_entry_group_reset(service_group_);
      if (!rename(false)) {
        avahi_string_list_free(txt);
        return false;
      }
    }
    avahi_string_list_free(txt);
    if (rc < 0) return fail_with(std::string("Could not add the mDNS service record: ") + avahi_strerror(rc));
    rc = avahi_entry_group_commit(service_group_);
    if (rc < 0) return fail_with(std::string("Could not register the mDNS service record: ") + avahi_strerror(rc));
    return true;
  }

  bool rename(bool host) {
    if (++renames_ > kMaxRenames) return fail_with("No free mDNS name was found");
    std::lock_guard lock(mu_);
    if (host) {
      host_ = alternative_host(host_);
    } else {
      instance_ = alternative_instance(instance_);
    }
    return true;
  }

  void settle_if_done() {
    if (!host_ok_ || !service_ok_) return;
    renames_ = 0;  // names taken later on the network get a fresh allowance
    {
      std::lock_guard lock(mu_);
      if (phase_ != Phase::kPending) return;
      phase_ = Phase::kEstablished;
    }
    cv_.notify_all();
  }

  bool fail_with_errno(const std::string& what) {
    return fail_with(what + ": " + avahi_strerror(avahi_client_errno(client_)));
  }
  bool fail_with(std::string text) {
    fail(std::move(text));
    return false;
  }
  // Nothing half-registered stays announced.
  void fail(std::string text) {
    reset_groups();
    {
      std::lock_guard lock(mu_);
      phase_ = Phase::kFailed;
      error_ = std::move(text);
    }
    cv_.notify_all();
  }

  void reset_groups() {
    host_ok_ = service_ok_ = false;
    if (host_group_) avahi_entry_group_reset(host_group_);
    if (service_group_) avahi_entry_group_reset(service_group_);
  }

  std::expected<void, std::string> wait_settled() {
    std::unique_lock lock(mu_);
    // Still pending after the wait: the records are with the daemon, which
    // announces them once it is ready; the names reported may still change.
    cv_.wait_for(lock, kSettleTimeout, [&] { return phase_ != Phase::kPending; });
    if (phase_ == Phase::kFailed) return std::unexpected(error_);
    return {};
  }

  const std::string type_;    // "_http._tcp"
  const std::string domain_;  // "local"
  const std::uint16_t port_;
  const std::vector<std::pair<std::string, std::string>> txt_;
  std::vector<AnnouncedAddress> addresses_;  // poll lock

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* host_group_ = nullptr;     // the host name's address records
  AvahiEntryGroup* service_group_ = nullptr;  // the service with its TXT records
  bool started_ = false;                      // the poll thread runs
  // Poll lock:
  bool needs_register_ = true;  // register once the daemon runs
  bool host_ok_ = false;        // host group established
  bool service_ok_ = false;     // service group established
  bool dead_ = false;           // the daemon connection has ended for good
  int renames_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string instance_;           // mu_; written under the poll lock too
  std::string host_;               // mu_; without the final dot
  Phase phase_ = Phase::kPending;  // mu_
  std::string error_;              // mu_
};

MdnsAdvert::MdnsAdvert(std::unique_ptr<Advert> advert) : advert_(std::move(advert)) { assert(advert_); }
MdnsAdvert::~MdnsAdvert() { withdraw(); }
MdnsAdvert::MdnsAdvert(MdnsAdvert&&) noexcept = default;
MdnsAdvert& MdnsAdvert::operator=(MdnsAdvert&& other) noexcept {
  if (this != &other) {
    withdraw();
    advert_ = std::move(other.advert_);
  }
  return *this;
}

std::string MdnsAdvert::instance_name() const { return advert_ ? advert_->instance_name() : std::string(); }
std::string MdnsAdvert::host_name() const { return advert_ ? advert_->host_name() : std::string(); }
std::string MdnsAdvert::full_name() const { return advert_ ? advert_->full_name() : std::string(); }

std::expected<void, std::string> MdnsAdvert::reannounce(const std::vector<std::string>& ipv4) {
  if (!advert_) return std::unexpected("The mDNS advert was withdrawn");
  auto addresses = locate_addresses(ipv4);
  if (!addresses) return std::unexpected(addresses.error());
  return advert_->reannounce(std::move(*addresses));
}

void MdnsAdvert::withdraw() { advert_.reset(); }

std::expected<MdnsAdvert, std::string> publish(const ServiceDescription& d) {
  auto type = split_service_type(d.service_type);
  if (!type) return std::unexpected(type.error());
  const std::string host = without_final_dot(d.host_name);
  if (!avahi_is_valid_fqdn(host.c_str())) return std::unexpected("Not a host name: " + d.host_name);
  if (!avahi_is_valid_service_name(d.instance_name.c_str()))
    return std::unexpected("Not a service instance name: " + d.instance_name);
  for (const auto& [key, value] : d.txt) {
    if (key.empty() || key.find('=') != std::string::npos) return std::unexpected("Not a TXT key: " + key);
    if (key.size() + 1 + value.size() > kMaxTxtItem) return std::unexpected("TXT record too long: " + key);
  }
  auto addresses = locate_addresses(d.ipv4);
  if (!addresses) return std::unexpected(addresses.error());
  auto advert = std::make_unique<Advert>(std::move(type->first), std::move(type->second), d, std::move(*addresses));
  if (auto started = advert->start(); !started) return std::unexpected(started.error());
  return MdnsAdvert(std::move(advert));
}

void stop_mdns_advert(MdnsAdvert advert) { advert.withdraw(); }

}  // namespace vanto::mdns
