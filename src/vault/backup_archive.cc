#include "vault/backup_archive.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/app_version.h"
#include "common/file_io.h"
#include "common/json/writer.h"
#include "common/state_file.h"
#include "common/utc_time.h"
#include "common/utf8.h"

namespace vanto {
namespace {

constexpr std::size_t kSlugMaxChars = 40;
constexpr int kDeflateLevel = 6;
// zlib counts in 32-bit units; larger texts go through in slices.
constexpr std::size_t kZlibSlice = std::size_t{1} << 30;
constexpr unsigned char kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

const char kTooLarge[] = "Backup file exceeds maximum supported size";  // kBackupTooLarge
const char kDecompressPrefix[] = "Could not decompress backup file: ";
const char kTooManyValues[] = "Backup file holds more values than any competition";

// ---- the checksum's canonical text ----
//
// The page computes the same checksum with its own JSON (numbers are
// doubles, object keys sort by UTF-16 code units), so the canonical text
// follows those rules rather than the vault's own compact form: every
// number is written as the page would write the double it reads.

// A number as ECMAScript's Number-to-String writes it (shortest round-trip
// digits; plain digits from 1e-6 up to below 1e21, else an exponent).
void append_checksum_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += '0';  // -0 too
    return;
  }
  if (d < 0) {
    out += '-';
    d = -d;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // digits before the decimal point
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
  }
}

// Order of two UTF-8 keys by their UTF-16 code units. It differs from byte
// order only between U+E000..U+FFFF and characters beyond U+FFFF.
bool utf16_less(std::string_view a, std::string_view b) {
  const auto unit_class = [](unsigned char lead) {
    // 0: below U+E000 or ASCII; 1: U+E000..U+FFFF; 2: beyond U+FFFF (surrogates).
    return lead >= 0xF0 ? 2 : (lead == 0xEE || lead == 0xEF) ? 1 : 0;
  };
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  std::size_t start = 0;  // where the current character begins
  for (; i < n && a[i] == b[i]; ++i) {
    if ((static_cast<unsigned char>(a[i]) & 0xC0) != 0x80) start = i;
  }
  if (i == n) return a.size() < b.size();
  if ((static_cast<unsigned char>(a[i]) & 0xC0) != 0x80) start = i;
  const int ca = unit_class(static_cast<unsigned char>(a[start]));
  const int cb = unit_class(static_cast<unsigned char>(b[start]));
  if (ca != cb && ca + cb == 3) return ca == 2;  // a surrogate pair sorts before U+E000..U+FFFF
  return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
}

void append_checksum_value(std::string& out, const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::null:
      out += "null";
      return;
    case json::Kind::boolean:
      out += v.as_bool() ? "true" : "false";
      return;
    case json::Kind::int64:
      append_checksum_number(out, static_cast<double>(v.as_int64()));
      return;
    case json::Kind::uint64:
      append_checksum_number(out, static_cast<double>(v.as_uint64()));
      return;
    case json::Kind::double_:
      append_checksum_number(out, v.as_double());
      return;
    case json::Kind::string:
      json::append_string(out, v.as_string());
      return;
    case json::Kind::array: {
      out += '[';
      bool first = true;
      for (const json::Value& item : v.as_array()) {
        if (!first) out += ',';
        first = false;
        append_checksum_value(out, item);
      }
      out += ']';
      return;
    }
    case json::Kind::object: {
      std::vector<const json::Object::Member*> members;
      members.reserve(v.as_object().size());
      for (const auto& m : v.as_object()) members.push_back(&m);
      std::stable_sort(members.begin(), members.end(),
                       [](const auto* x, const auto* y) { return utf16_less(x->key(), y->key()); });
      out += '{';
      bool first = true;
      for (const auto* m : members) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, m->key());
        out += ':';
        append_checksum_value(out, m->value());
      }
      out += '}';
      return;
    }
  }
}

std::string checksum_text(const json::Value& v) {
  std::string out;
  append_checksum_value(out, v);
  return out;
}

// Every payload value in checksum form.
struct ChecksumPayload {
  void operator()(json::Writer& w, const json::Value& v) const { w.raw(checksum_text(v)); }
  void operator()(json::Writer& w, const json::RawJson& r) const { w.raw(checksum_text(r.to_value())); }
};

std::size_t estimated_text_size(const VantoBackupArchive& a) { return 512 + a.entries.size() * 128; }

std::string canonical_text(const VantoBackupArchive& a) {
  std::string out;
  out.reserve(estimated_text_size(a));
  json::Writer w(out);
  json::write_record_canonical(w, a, ChecksumPayload{});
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

// Refuses a text over the size cap, or one whose values would cost more to
// parse than any archive we write: commas, colons and openings outside
// strings bound the number of values from above.
std::expected<void, std::string> check_backup_text_cost(std::string_view text) {
  if (text.size() > kMaxBackupTextBytes) return std::unexpected(kTooLarge);
  std::size_t values = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == ':' || c == '[' || c == '{') {
      if (++values > kMaxBackupValues) return std::unexpected(kTooManyValues);
    }
  }
  return {};
}

}  // namespace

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

std::string canonical_json(const json::Value& v) { return checksum_text(v); }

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

json::Value archive_to_value(const VantoBackupArchive& a) { return json::record_value(a); }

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
  json::write_record(w, a);
  return out;
}

std::expected<std::string, std::string> gzip_archive(const VantoBackupArchive& a) {
  const std::string text = archive_json_text(a);
  if (auto readable = check_backup_text_cost(text); !readable) return std::unexpected(std::move(readable.error()));
  if (json_nesting_depth(text) > kMaxBackupDepth) {
    return std::unexpected("Backup nests deeper than " + std::to_string(kMaxBackupDepth) + " levels");
  }
  return gzip_text(text);
}

std::expected<void, std::string> validate_backup_archive(const VantoBackupArchive& a) {
  if (a.format != kBackupFormat) return std::unexpected("Not a vanto backup file");
  if (a.version != kBackupVersion) return std::unexpected("Unsupported backup version: " + std::to_string(a.version));
  if (a.competitionId.empty()) return std::unexpected("Backup is missing competition ID");
  if (a.entryCount != a.entries.size()) return std::unexpected("Backup entry count does not match contents");
  // Archives written before the checksum followed the page's number and key
  // rules were sealed over the vault's own compact text; they stay readable.
  if (archive_checksum(a) != a.sha256 && sha256_hex(json::to_compact(archive_to_value(a))) != a.sha256) {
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
  if (auto cost = check_backup_text_cost(text); !cost) return std::unexpected(std::move(cost.error()));
  auto archive = json::read_text<VantoBackupArchive>(text);
  if (!archive) return std::unexpected("Backup file is not valid JSON: " + archive.error());
  if (auto valid = validate_backup_archive(*archive); !valid) return std::unexpected(std::move(valid.error()));
  return archive;
}

std::expected<std::string, std::string> read_backup_bytes(const std::filesystem::path& path, bool follow_links) {
  auto bytes = fileio::read_file(path, {.max_bytes = kMaxBackupTextBytes, .follow_links = follow_links});
  if (!bytes && bytes.error() == fileio::kFileTooLarge) return std::unexpected(std::string(kTooLarge));
  return bytes;
}

}  // namespace vanto
