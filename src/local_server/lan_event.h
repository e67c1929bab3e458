// A message broadcast to every LAN event stream of the running server, the
// sender's own included.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common/json/value.h"

namespace vanto {

struct LanLogEvent {
  std::uint64_t position = 0;  // entries in the hosted log after the change
};
struct LanMetaEvent {
  std::uint64_t metaVersion = 0;
};
struct LanPistesEvent {
  std::string title;
  json::Value pistes;
};
struct LanRevokedEvent {
  std::string peerId;
};

using LanEvent = std::variant<LanLogEvent, LanMetaEvent, LanPistesEvent, LanRevokedEvent>;

}  // namespace vanto
