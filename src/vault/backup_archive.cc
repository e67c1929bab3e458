#include "vault/backup_archive.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/app_version.h"
#include "common/json/writer.h"
#include "common/utc_time.h"
#include "common/utf8.h"

namespace vanto {
namespace {

constexpr std::size_t kSlugMaxChars = 40;
constexpr int kDeflateLevel = 6;
// zlib counts in 32-bit units; larger texts go through in slices.
constexpr std::size_t kZlibSlice = std::size_t{1} << 30;
constexpr unsigned char kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

const char kTooLarge[] = "Backup file exceeds maximum supported size";
const char kDecompressPrefix[] = "Could not decompress backup file: ";

// Declaration order and key order coincide for the meta, so the file text
// and the canonical text share this.
void write_meta(json::Writer& w, const VantoBackupMeta& m) {
  w.begin_object();
  w.key("competition");
  w.value(m.competition);
  w.key("events");
  w.values(m.events);
  w.key("organisers");
  w.values(m.organisers);
  w.key("referees");
  w.values(m.referees);
  w.key("screens");
  w.values(m.screens);
  w.end_object();
}

// An entry with its members in key order, as entry_to_value would write it.
void write_entry_canonical(json::Writer& w, const Entry& e) {
  w.begin_object();
  w.key("at");
  w.string(e.at);
  w.key("id");
  w.string(e.id);
  w.key("key");
  w.string(e.key);
  w.key("replaces");
  w.begin_array();
  for (const std::string& r : e.replaces) w.string(r);
  w.end_array();
  w.key("value");
  w.raw(e.value.text());
  w.end_object();
}

std::size_t estimated_text_size(const VantoBackupArchive& a) { return 512 + a.entries.size() * 128; }

std::string canonical_text(const VantoBackupArchive& a) {
  std::string out;
  out.reserve(estimated_text_size(a));
  json::Writer w(out);
  w.begin_object();
  w.key("appVersion");
  w.string(a.appVersion);
  w.key("competitionId");
  w.string(a.competitionId);
  w.key("createdAt");
  w.string(a.createdAt);
  w.key("entries");
  w.begin_array();
  for (const Entry& e : a.entries) write_entry_canonical(w, e);
  w.end_array();
  w.key("entryCount");
  w.unsigned_integer(a.entryCount);
  w.key("format");
  w.string(a.format);
  w.key("meta");
  write_meta(w, a.meta);
  w.key("reason");
  w.string(a.reason);
  w.key("version");
  w.unsigned_integer(a.version);
  w.end_object();
  return out;
}

std::string zlib_message(const z_stream& zs, int rc) { return zs.msg != nullptr ? zs.msg : zError(rc); }

void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::expected<std::string, std::string> gzip_text(std::string_view text) {
  z_stream zs{};
  // Raw deflate: the header is written by hand because zlib's own gzip
  // wrapper puts a different OS byte in it.
  int rc = deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(zlib_message(zs, rc));

  std::string out(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader);
  std::size_t used = out.size();
  out.resize(used + deflateBound(&zs, text.size()) + 8);
  const char* in = text.data();
  std::size_t in_left = text.size();
  do {
    if (zs.avail_in == 0 && in_left > 0) {
      const std::size_t n = std::min(in_left, kZlibSlice);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
      zs.avail_in = static_cast<uInt>(n);
      in += n;
      in_left -= n;
    }
    if (used == out.size()) out.resize(out.size() * 2);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(std::min(out.size() - used, kZlibSlice));
    rc = deflate(&zs, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    used = reinterpret_cast<char*>(zs.next_out) - out.data();
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::string message = zlib_message(zs, rc);
      deflateEnd(&zs);
      return std::unexpected(std::move(message));
    }
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);

  out.resize(used);
  const auto* data = reinterpret_cast<const Bytef*>(text.data());
  append_le32(out, static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, text.size())));
  append_le32(out, static_cast<std::uint32_t>(text.size() & 0xFFFFFFFFu));
  return out;
}

// Inflates one gzip member (zlib checks the header, the CRC-32 and the
// length) into at most kMaxBackupTextBytes + 1 bytes; reaching that many
// means the file is too large, whatever would have followed. Anything after
// the first member is ignored. Errors are the reader's final texts.
std::expected<std::string, std::string> gunzip_capped(std::string_view bytes) {
  constexpr std::size_t kCap = kMaxBackupTextBytes + 1;
  z_stream zs{};
  int rc = inflateInit2(&zs, 16 + 15);
  if (rc != Z_OK) return std::unexpected(kDecompressPrefix + zlib_message(zs, rc));

  std::string out;
  out.resize(std::min(kCap, std::max<std::size_t>(std::size_t{64} << 10, bytes.size() * 4)));
  std::size_t used = 0;
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  std::expected<std::string, std::string> result;
  for (;;) {
    if (zs.avail_in == 0 && in_left > 0) {
      const std::size_t n = std::min(in_left, kZlibSlice);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
      zs.avail_in = static_cast<uInt>(n);
      in += n;
      in_left -= n;
    }
    if (used == out.size()) {
      if (out.size() == kCap) {
        result = std::unexpected(kTooLarge);
        break;
      }
      out.resize(std::min(kCap, out.size() * 2));
    }
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(std::min(out.size() - used, kZlibSlice));
    rc = inflate(&zs, Z_NO_FLUSH);
    used = reinterpret_cast<char*>(zs.next_out) - out.data();
    if (rc == Z_STREAM_END) {
      // The cap's extra byte is only there to detect an oversized text.
      if (used > kMaxBackupTextBytes) {
        result = std::unexpected(kTooLarge);
      } else {
        out.resize(used);
        result = std::move(out);
      }
      break;
    }
    if (rc == Z_NEED_DICT) {
      result = std::unexpected(std::string(kDecompressPrefix) + "a preset dictionary is required");
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result = std::unexpected(kDecompressPrefix + zlib_message(zs, rc));
      break;
    }
    if (zs.avail_in == 0 && in_left == 0 && zs.avail_out > 0) {
      // Output space left and no input: the stream was cut short.
      result = std::unexpected(std::string(kDecompressPrefix) + "unexpected end of stream");
      break;
    }
  }
  inflateEnd(&zs);
  return result;
}

}  // namespace

json::Status read_json(json::Node n, VantoBackupMeta& m) {
  static constexpr json::Field kFields[] = {
      {"competition"}, {"events", false}, {"organisers", false}, {"referees", false}, {"screens", false}};
  m = VantoBackupMeta{};
  return json::read_record(n, "VantoBackupMeta", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, m.competition);
      case 1:
        return json::read_json(v, m.events);
      case 2:
        return json::read_json(v, m.organisers);
      case 3:
        return json::read_json(v, m.referees);
      default:
        return json::read_json(v, m.screens);
    }
  });
}

json::Status read_json(json::Node n, VantoBackupArchive& a) {
  static constexpr json::Field kFields[] = {{"format"},     {"version"},       {"createdAt"},  {"reason"},
                                            {"appVersion"}, {"competitionId"}, {"entryCount"}, {"meta"},
                                            {"entries"},    {"sha256"}};
  return json::read_record(n, "VantoBackupArchive", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, a.format);
      case 1:
        return json::read_json(v, a.version);
      case 2:
        return json::read_json(v, a.createdAt);
      case 3:
        return json::read_json(v, a.reason);
      case 4:
        return json::read_json(v, a.appVersion);
      case 5:
        return json::read_json(v, a.competitionId);
      case 6:
        return json::read_json(v, a.entryCount);
      case 7:
        return read_json(v, a.meta);
      case 8:
        return json::read_json(v, a.entries);
      default:
        return json::read_json(v, a.sha256);
    }
  });
}

std::string reason_slug(std::string_view reason) {
  if (reason.empty()) return "manual";
  // Each invalid sequence becomes one U+FFFD, so it counts as one character.
  const std::string text = utf8::repair(reason);
  std::string slug;
  std::size_t i = 0;
  while (i < text.size() && slug.size() < kSlugMaxChars) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') {
        slug += static_cast<char>(c - 'A' + 'a');
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
        slug += static_cast<char>(c);
      } else {
        slug += '-';
      }
      ++i;
      continue;
    }
    slug += '-';
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  }
  return slug;
}

std::string canonical_json(const json::Value& v) {
  // Objects already hold their members in key byte order.
  return json::to_compact(v);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    // Only a broken libcrypto gets here; an archive must never carry a
    // seal that was not computed.
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (unsigned int i = 0; i < 32; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

json::Value archive_to_value(const VantoBackupArchive& a) {
  const VantoBackupMeta& m = a.meta;
  json::Object meta{{"competition", m.competition},
                    {"events", json::Array(m.events)},
                    {"organisers", json::Array(m.organisers)},
                    {"referees", json::Array(m.referees)},
                    {"screens", json::Array(m.screens)}};
  return json::Object{
      {"format", a.format},         {"version", a.version},       {"createdAt", a.createdAt},
      {"reason", a.reason},         {"appVersion", a.appVersion}, {"competitionId", a.competitionId},
      {"entryCount", a.entryCount}, {"meta", std::move(meta)},    {"entries", entries_to_value(a.entries)}};
}

std::string archive_checksum(const VantoBackupArchive& a) { return sha256_hex(canonical_text(a)); }

VantoBackupArchive build_backup_archive(std::string_view competitionId, const VantoBackupMeta& meta,
                                        const EntryList& entries, std::string_view reason) {
  VantoBackupArchive a;
  a.format = kBackupFormat;
  a.version = kBackupVersion;
  a.createdAt = utc_now_iso();
  a.reason = reason_slug(reason);
  a.appVersion = app_version();
  a.competitionId = competitionId;
  a.meta = meta;
  a.entries = entries.to_vector();
  a.entryCount = a.entries.size();
  a.sha256 = archive_checksum(a);
  return a;
}

std::string archive_json_text(const VantoBackupArchive& a) {
  std::string out;
  out.reserve(estimated_text_size(a));
  json::Writer w(out);
  w.begin_object();
  w.key("format");
  w.string(a.format);
  w.key("version");
  w.unsigned_integer(a.version);
  w.key("createdAt");
  w.string(a.createdAt);
  w.key("reason");
  w.string(a.reason);
  w.key("appVersion");
  w.string(a.appVersion);
  w.key("competitionId");
  w.string(a.competitionId);
  w.key("entryCount");
  w.unsigned_integer(a.entryCount);
  w.key("meta");
  write_meta(w, a.meta);
  w.key("entries");
  w.begin_array();
  for (const Entry& e : a.entries) write_json(w, e);
  w.end_array();
  w.key("sha256");
  w.string(a.sha256);
  w.end_object();
  return out;
}

std::expected<std::string, std::string> gzip_archive(const VantoBackupArchive& a) {
  return gzip_text(archive_json_text(a));
}

std::expected<void, std::string> validate_backup_archive(const VantoBackupArchive& a) {
  if (a.format != kBackupFormat) return std::unexpected("Not a vanto backup file");
  if (a.version != kBackupVersion) return std::unexpected("Unsupported backup version: " + std::to_string(a.version));
  if (a.competitionId.empty()) return std::unexpected("Backup is missing competition ID");
  if (a.entryCount != a.entries.size()) return std::unexpected("Backup entry count does not match contents");
  if (archive_checksum(a) != a.sha256) {
    return std::unexpected("Backup checksum mismatch (file may be corrupted or modified)");
  }
  return {};
}

std::expected<VantoBackupArchive, std::string> read_backup_file(std::string_view bytes) {
  std::string inflated;
  std::string_view text = bytes;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
      static_cast<unsigned char>(bytes[1]) == 0x8B) {
    auto r = gunzip_capped(bytes);
    if (!r) return std::unexpected(std::move(r.error()));
    inflated = std::move(*r);
    text = inflated;
  } else if (bytes.size() > kMaxBackupTextBytes) {
    return std::unexpected(kTooLarge);
  }
  auto archive = json::read_text<VantoBackupArchive>(text);
  if (!archive) return std::unexpected("Backup file is not valid JSON: " + archive.error());
  if (auto valid = validate_backup_archive(*archive); !valid) return std::unexpected(std::move(valid.error()));
  return archive;
}

}  // namespace vanto
