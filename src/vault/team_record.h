// One team of a team event, as captains see it on the LAN.
#pragma once

#include <string>

namespace vanto {

struct TeamRecord {
  std::string id;           // the team id from its log key
  std::string name;         // trimmed, never empty
  std::string club;         // trimmed, "" when absent
  std::string nation;       // trimmed, "" when absent
  std::string captainCode;  // normalised team code, "" when the team has none

  friend bool operator==(const TeamRecord&, const TeamRecord&) = default;
};

}  // namespace vanto
