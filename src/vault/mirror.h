// The mirror folder (a USB drive or a share): every snapshot is also copied
// there, into one sub-folder per competition holding the newest snapshot as
// latest.vanto and a pruned `snapshots` folder. A missing or failing mirror
// never fails a snapshot; it shows in the mirror status and the diagnostic
// log.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vault/vault_manager.h"

namespace vanto {

// The competition's sub-folder: a lower-case ASCII slug of its name with
// single '-' between runs, at most 48 characters; the first 12 characters
// of the id when the name gives nothing.
std::string mirror_folder_name(std::string_view name, std::string_view id);

// The competition whose archive `latest` (a latest.vanto) is, read from the
// start of the file only; nothing when it cannot be told.
std::optional<std::string> mirrored_competition_id(const std::filesystem::path& latest);

// The competition's folder in the mirror: mirror_folder_name's, unless that
// folder already holds another competition's copies (two competitions of
// one name); then that name, "-" and the id.
std::filesystem::path competition_mirror_dir(const std::filesystem::path& mirror, std::string_view competition_name,
                                             std::string_view competitionId);

// Sets (after checking that it can be created and written) or clears the
// mirror folder, saves config.json, resets the status and, when a folder
// was set, snapshots every open competition into it. Returns the
// configuration reply.
std::expected<VaultConfig, std::string> set_mirror_dir(VaultManager& manager, std::optional<std::string> folder);

// The copy step of a snapshot: writes `bytes` as latest.vanto and under
// `file_name` in the competition's mirror sub-folder, prunes it and records
// the outcome in the mirror status. Does nothing when no folder is set.
// Called without any competition lock held.
void copy_snapshot_to_mirror(VaultManager& manager, std::string_view competition_name, std::string_view competitionId,
                             std::string_view file_name, std::string_view bytes);

}  // namespace vanto
