/*
 * Copies snapshots into a folder outside the vault and settles which sub-folder belongs to which
 * competition. The sub-folder is named after the competition, and the id read back from the
 * latest.vanto already there resolves a clash between equal names. Setting the folder probes it,
 * saves the setting, resets the status and then snapshots the open competitions. Each attempted
 * copy builds a new MirrorStatus and hands it to the manager.
 */
#include "vault/mirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "common/atomic_write.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/utc_time.h"
#include "common/utf8.h"
#include "vault/snapshots.h"

namespace vanto {
namespace fs = std::filesystem;

// Each round appends at most one character, so the loop test caps the slug at 48. A run of other
// characters, accented letters included, becomes one '-', and none is put at the front: "Café
// Open!" gives "caf-open-", trimmed to "caf-open".
std::string mirror_folder_name(std::string_view name, std::string_view id) {
  std::string out;
  bool separator = false;  // the last character appended is '-'
  for (std::size_t i = 0; i < name.size() && out.size() < 48;) {
    const auto c = static_cast<unsigned char>(name[i]);
    // One step per character: skip a whole UTF-8 sequence at once.
    std::size_t len = 1;
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    // A sequence cut short at the end can carry i past the size; the loop test then ends the loop.
    i += len;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
      separator = false;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      separator = false;
    } else if (!separator && !out.empty()) {
      out += '-';
      separator = true;
    }
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) {
    // The first 12 characters of the id (ids are ASCII).
    return std::string(id.substr(0, 12));
  }
  const auto last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::optional<std::string> mirrored_competition_id(const fs::path& latest) {
  auto file = fileio::open_own_file(latest, O_RDONLY);
  if (!file) return std::nullopt;
  // The id is the sixth member of the archive text, well within its first
  // kilobyte; only that much is inflated.
  char in[16384];
  ssize_t n;
  do {
    n = ::pread(file->fd(), in, sizeof in, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  char out[4096];
  z_stream zs{};
  if (inflateInit2(&zs, 16 + 15) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = sizeof out;
  const int rc = inflate(&zs, Z_SYNC_FLUSH);
  const std::string_view text(out, sizeof out - zs.avail_out);
  inflateEnd(&zs);
  // The output may fill up, or the input end, before the stream does, so Z_OK serves as well as
  // Z_STREAM_END; Z_BUF_ERROR only means that no progress was possible. What was inflated is
  // searched in all three cases.
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
  constexpr std::string_view kKey = "\"competitionId\":\"";
  const auto at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  const auto end = text.find('"', at + kKey.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(at + kKey.size(), end - at - kKey.size()));
}

fs::path competition_mirror_dir(const fs::path& mirror, std::string_view competition_name,
                                std::string_view competitionId) {
  const std::string base = mirror_folder_name(competition_name, competitionId);
  // With no readable id there, the plain folder is taken. If "spring-cup" holds competition a1,
  // then a1 keeps it and b2 of the same name gets "spring-cup-b2".
  const auto owner = mirrored_competition_id(mirror / base / "latest.vanto");
  if (!owner || *owner == competitionId) return mirror / base;
  return mirror / (base + "-" + std::string(competitionId));
}

std::expected<VaultConfig, std::string> set_mirror_dir(VaultManager& manager, std::optional<std::string> folder) {
  if (folder) {
    if (auto r = fileio::create_directories(*folder); !r) {
      return std::unexpected("Cannot access chosen backup folder: " + r.error());
    }
    // The trial write comes before the setting is saved, so a folder that cannot be written leaves
    // the configuration as it was.
    const fs::path probe = fs::path(*folder) / ".vanto-write-test";
    if (auto r = write_file_atomically(probe, "ok"); !r) {
      return std::unexpected("Backup folder is not writable: " + r.error());
    }
    ::unlink(probe.c_str());
  }
  if (auto r = manager.update_settings([&](VaultConfigFile& s) { s.mirrorDir = folder; }); !r) {
    return std::unexpected(r.error());
  }
  MirrorStatus status;
  status.configured = status.ok = folder.has_value();
  status.path = folder;
  manager.replace_mirror_status(std::move(status));
  log_diag_event(DiagLevel::info, "mirror_dir_updated", json::Object{{"configured", folder.has_value()}});
  // Comes after the status reset, which would otherwise overwrite the outcome these copies record.
  if (folder) snapshot_open_competitions(manager, "mirror-sync", false);
  return manager.mirror_status();
}

void copy_snapshot_to_mirror(VaultManager& manager, std::string_view competition_name, std::string_view competitionId,
                             std::string_view file_name, std::string_view bytes) {
  const std::optional<std::string> mirror = manager.mirror_dir();
  if (!mirror || mirror->empty()) return;
  MirrorStatus status;
  status.configured = true;
  // Repaired for the status only; the file calls below use the path as configured.
  status.path = utf8::repair(*mirror);

  struct stat st {};
  if (::stat(mirror->c_str(), &st) != 0) {
    // A pulled USB drive: never recreate the folder on the mount point.
    status.error = std::string(kMirrorNotConnected);
  } else {
    const fs::path dir = competition_mirror_dir(*mirror, competition_name, competitionId);
    auto r = fileio::create_directories(dir / "snapshots");
    // latest.vanto goes first: its id marks the sub-folder as this competition's for later calls
    // of competition_mirror_dir. Each write runs only if the step before it succeeded, so r holds
    // the first error.
    if (r) r = write_file_atomically(dir / "latest.vanto", bytes);
    if (r) r = write_file_atomically(dir / "snapshots" / file_name, bytes);
    // A failed prune does not count as a failed mirror: both copies are already written.
    if (r) {
      (void)prune_auto_snapshots(dir / "snapshots");
      status.ok = true;
      status.lastMirroredAt = utc_now_iso();
    } else {
      status.error = "Could not write to backup folder: " + r.error();
    }
  }
  if (!status.ok) {
    log_diag_event(DiagLevel::warn, "vault_mirror_failed",
                   json::Object{{"competitionId", competitionId}, {"error", *status.error}});
  }
  manager.replace_mirror_status(std::move(status));
}

}  // namespace vanto
