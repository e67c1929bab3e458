// What a LAN server run needs of the application around it, bound once by
// whoever assembles the program: the page's events, the embedded web
// application, the wake-lock reason set, the mDNS announcement and the
// address the listener binds. Every callable may be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/runtime.h"
#include "local_server/lan_server_state.h"
#include "platform/lan_address.h"
#include "platform/mdns/mdns_advert.h"

namespace vanto {

// Announces the server (port, competition name) on the blocking pool and
// lists the LAN addresses; no advert when announcing failed.
using LanAdvertiser =
    std::function<asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>>(
        Runtime& rt, std::uint16_t port, std::string competition_name)>;

struct LanServerHost {
  // Hands an event with its JSON payload to the page; never waits.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  AssetResolver assets;
  // Holds or releases a wake-lock reason.
  std::function<void(std::string_view reason, bool hold)> set_wake_lock;
  // advertise_lan_server_job unless set (tests announce nothing).
  LanAdvertiser advertise;
  // Every interface; tests bind loopback only.
  std::array<std::uint8_t, 4> bind_address{0, 0, 0, 0};
};

// Emits local-server-changed with `reason` as a JSON string; a host without
// an emitter drops it.
void notify_local_server_changed(const LanServerHost& host, std::string_view reason);

}  // namespace vanto
