// How the vault's commands tell the layer above them that a competition
// changed, without knowing who listens: the LAN server implements it to
// tell its devices and the page. The vault owns this interface so that its
// code never includes the server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vanto {

class VaultChangeReporter {
 public:
  virtual ~VaultChangeReporter() = default;

  // Every call below comes on the thread that made the change, after the
  // competition's lock is let go (a listener may take it), and must not
  // wait for jobs, files or the network.

  // Entries were appended; the log now holds `position` entries.
  virtual void log_appended(std::string_view competitionId, std::uint64_t position) = 0;

  // The metadata document changed; `metaVersion` is its version now.
  virtual void meta_changed(std::string_view competitionId, std::uint64_t metaVersion) = 0;

  // Entry ids moved to a new device prefix. `hostAccount`, when set, is the
  // account the renamed entries now belong to (a rename away from "local.").
  virtual void log_renamed(std::string_view competitionId, std::optional<std::string_view> hostAccount) = 0;

  // Asked before the competition is deleted; false refuses the deletion
  // (the competition is in use) and nothing is changed.
  virtual bool may_delete(std::string_view competitionId) = 0;
};

}  // namespace vanto
