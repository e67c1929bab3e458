// The backup archive: one competition's whole entry log and the metadata a
// restore needs, sealed by a SHA-256 over a canonical JSON text and stored
// as a gzip stream of compact JSON. Snapshots, exported backups and mirror
// copies all use it, and the web application writes and checks the same
// bytes, so every text below is exact.
//
// All functions are pure (no files, no log records) and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.h"
#include "common/json/value.h"
#include "vault/entry.h"
#include "vault/entry_list.h"

namespace vanto {

inline constexpr std::string_view kBackupFormat = "vanto-backup";
inline constexpr std::uint32_t kBackupVersion = 1;
// The largest JSON text a backup file may hold, compressed or not.
inline constexpr std::size_t kMaxBackupTextBytes = 134'217'728;
// The reader's text for a file or text over that size.
inline constexpr std::string_view kBackupTooLarge = "Backup file exceeds maximum supported size";
// The most JSON values (members, items and scalars) a backup text may hold:
// parsing costs memory in proportion to them, not to the bytes. An archive
// the program writes has about 12 per entry, so this leaves room for over a
// million entries, far beyond any competition.
inline constexpr std::size_t kMaxBackupValues = 16'000'000;
// The deepest an archive text may nest: it must still read back when the
// page hands it in again inside an import's arguments.
inline constexpr std::size_t kMaxBackupDepth = 124;

// The parts of a competition's metadata that an archive carries; payments,
// permissions and queued metadata operations are left out on purpose.
struct VantoBackupMeta {
  json::Value competition;  // any value, null allowed
  std::vector<json::Value> events;
  std::vector<json::Value> organisers;
  std::vector<json::Value> referees;
  std::vector<json::Value> screens;

  friend bool operator==(const VantoBackupMeta&, const VantoBackupMeta&) = default;
};
// `competition` is required; absent lists are empty. An array of up to
// five values in this order is accepted too.
VANTO_JSON_RECORD(VantoBackupMeta, (competition, events, organisers, referees, screens), json::all_defaulted,
                  json::field(&VantoBackupMeta::competition).required())

struct VantoBackupArchive {
  std::string format;  // "vanto-backup"
  std::uint32_t version = 1;
  std::string createdAt;  // utc_now_iso() at build time
  std::string reason;     // a reason_slug
  std::string appVersion;
  std::string competitionId;
  std::uint64_t entryCount = 0;  // must equal entries.size() to validate
  VantoBackupMeta meta;
  std::vector<Entry> entries;  // log order
  std::string sha256;          // 64 lowercase hex digits of archive_checksum

  friend bool operator==(const VantoBackupArchive&, const VantoBackupArchive&) = default;
};
// Read from an object (members in any order, unknown ones dropped, each of
// the ten exactly once) or from an array of the ten values in this order.
// Only the JSON shape is checked here; see validate_backup_archive for the
// content. The seal is left out of the canonical forms it is taken over.
VANTO_JSON_RECORD(VantoBackupArchive,
                  (format, version, createdAt, reason, appVersion, competitionId, entryCount, meta, entries, sha256),
                  json::field(&VantoBackupArchive::sha256).not_canonical())

// The reason as stored in archives and snapshot file names: at most the
// first 40 characters, A-Z lowered, a-z 0-9 _ kept, anything else (also
// each invalid UTF-8 sequence) a hyphen; "" gives "manual". The result is
// ASCII and slugging it again changes nothing.
std::string reason_slug(std::string_view reason);

// The text the checksum is taken over, as the page writes it: compact,
// object members sorted by UTF-16 code units, every number written as
// ECMAScript writes the double it reads (1, 0.000002, 1e+21; -0 as 0).
std::string canonical_json(const json::Value& v);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);

// The archive as a JSON object of nine members (everything but sha256);
// meta always has its five members.
json::Value archive_to_value(const VantoBackupArchive& a);

// sha256_hex(canonical_json(archive_to_value(a))), computed without
// building the value tree. The entries' values must hold canonical text,
// which every RawJson the program makes does.
std::string archive_checksum(const VantoBackupArchive& a);

// A sealed archive of the competition's current state. The caller holds the
// competition's lock for the duration of the call; everything is copied,
// so the lock may be released before the archive is compressed.
VantoBackupArchive build_backup_archive(std::string_view competitionId, const VantoBackupMeta& meta,
                                        const EntryList& entries, std::string_view reason);

// The file's JSON text: compact, the ten members in declaration order.
std::string archive_json_text(const VantoBackupArchive& a);

// The file bytes: archive_json_text as one gzip member with the fixed
// header 1F 8B 08 00 00 00 00 00 00 FF, deflate at level 6, CRC-32 and
// length. The error is the compressor's text; callers add their prefix.
// An archive that read_backup_file would refuse (a text over
// kMaxBackupTextBytes or kMaxBackupValues, or nested deeper than
// kMaxBackupDepth) is refused here with the reader's text, so that no
// snapshot or export is written that cannot be restored.
std::expected<std::string, std::string> gzip_archive(const VantoBackupArchive& a);

// Nothing when the archive is sound, else the first failing test's text:
// format, version, competition id, entry count, checksum.
std::expected<void, std::string> validate_backup_archive(const VantoBackupArchive& a);

// A whole backup file, gzip (by its first two bytes) or plain JSON, to a
// validated archive. Never inflates more than one byte past
// kMaxBackupTextBytes, whatever the stream claims, and refuses a text of
// more than kMaxBackupValues values before parsing it.
std::expected<VantoBackupArchive, std::string> read_backup_file(std::string_view bytes);

// The bytes of a backup or snapshot file: at most kMaxBackupTextBytes
// (more is "Backup file exceeds maximum supported size" whatever the file
// reports), only from a regular file ("Not a regular file" otherwise, a
// FIFO never waited on). `follow_links` is false for the vault's own files.
std::expected<std::string, std::string> read_backup_bytes(const std::filesystem::path& path, bool follow_links);

}  // namespace vanto
