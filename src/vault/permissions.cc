/*
 * Reads both permission maps from JSON values through the shared record reader, whose error text
 * is passed on.
 */
#include "vault/permissions.h"

namespace vanto {

std::expected<RefereePermissions, std::string> referee_permissions_from_value(const json::Value& v) {
  return json::read_value<RefereePermissions>(v);
}

std::expected<CaptainPermissions, std::string> captain_permissions_from_value(const json::Value& v) {
  return json::read_value<CaptainPermissions>(v);
}

}  // namespace vanto
