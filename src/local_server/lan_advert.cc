/*
 * Builds the server's mDNS record and runs the blocking work of publishing and withdrawing it on
 * the runtime's blocking pool. The advert passes by move from the publish call through the job to
 * the caller, who hands it to a later job to announce anew or to stop.
 */
#include "local_server/lan_advert.h"

namespace vanto {
namespace {

// One TXT string holds at most 255 bytes, key and '=' included.
constexpr std::size_t kMaxTxtItem = 255;

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte dropped, so the cut moves back while that byte continues a
  // character. With limit 243 and a two-byte character at bytes 242 and 243, end becomes 242 and
  // the whole character goes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

mdns::ServiceDescription lan_server_service(std::uint16_t port, std::string_view competition_name,
                                            std::vector<std::string> ipv4) {
  // The key's 11 bytes and the '=' leave 255 - 11 - 1 = 243 bytes for the name.
  constexpr std::string_view kCompetition = "competition";
  return mdns::ServiceDescription{
      .service_type = std::string(kLanServiceType),
      .instance_name = std::string(kLanInstanceName),
      .port = port,
      .txt = {{"app", std::string(kLanAppTxt)},
              {std::string(kCompetition), cut_at_character(competition_name, kMaxTxtItem - kCompetition.size() - 1)}},
      .host_name = std::string(kLanHostName),
      .ipv4 = std::move(ipv4),
  };
}

std::expected<MdnsAdvert, std::string> advertise_lan_server_mdns(std::uint16_t port,
                                                                 std::string_view competition_name) {
  return mdns::publish(lan_server_service(port, competition_name, mdns::machine_ipv4_addresses()));
}

asio::awaitable<std::pair<std::optional<MdnsAdvert>, std::vector<LanAddress>>> advertise_lan_server_job(
    Runtime& rt, std::uint16_t port, std::string competition_name) {
  auto work = [port, name = std::move(competition_name)] {
    auto advert = advertise_lan_server_mdns(port, name);
    std::optional<MdnsAdvert> kept;
    // A failed announcement leaves this empty, and the addresses are listed all the same.
    if (advert) kept = std::move(*advert);
    return std::pair{std::move(kept), list_lan_addresses()};
  };
  auto job = co_await rt.run_blocking(std::move(work));
  // When the job itself fails, the address list is empty too.
  if (!job) co_return std::pair{std::optional<MdnsAdvert>(), std::vector<LanAddress>()};
  co_return std::move(*job);
}

asio::awaitable<std::optional<MdnsAdvert>> readvertise_lan_server_job(Runtime& rt, std::optional<MdnsAdvert> old,
                                                                      std::uint16_t port,
                                                                      std::string competition_name) {
  auto work = [old = std::move(old), port, name = std::move(competition_name)]() mutable {
    // Both adverts carry the same instance and host name, so the old one is withdrawn before the
    // new one is published.
    if (old) mdns::stop_mdns_advert(std::move(*old));
    auto advert = advertise_lan_server_mdns(port, name);
    return advert ? std::optional<MdnsAdvert>(std::move(*advert)) : std::nullopt;
  };
  auto job = co_await rt.run_blocking(std::move(work));
  co_return job ? std::move(*job) : std::nullopt;
}

asio::awaitable<void> stop_mdns_advert_job(Runtime& rt, MdnsAdvert advert) {
  auto work = [advert = std::move(advert)]() mutable { mdns::stop_mdns_advert(std::move(advert)); };
  co_await rt.run_blocking(std::move(work));
}

}  // namespace vanto
