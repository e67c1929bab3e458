// asset-packer <build folder> <output.cc>
//
// Packs the web application's build output into C++ source that defines the
// embedded asset table (packed_assets(), config/asset_store.h): every file
// Brotli-compressed at quality 11 as one plain stream, a perfect-hash index
// over the keys, the SHA-256 policy hashes of every script file and of each
// page's inline scripts. The same folder always gives the same text: keys
// are sorted and the hash seed is searched from 0.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "config/asset_store.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

struct PackedFile {
  std::string key;  // "/" + path relative to the build folder
  std::string bytes;
  std::string brotli;
};

std::string brotli_compress(std::string_view in) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(in.size());
  if (capacity == 0) capacity = in.size() + 1024;  // beyond the bound's range; the encoder reports a misfit
  std::string out(capacity, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// "'sha256-" + padded standard Base64 of the digest + "'".
std::string policy_hash(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Position of `needle` (lower-case ASCII) in `hay` from `from`, ignoring ASCII case.
std::size_t find_nocase(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && lower(hay[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Reads the attributes of a start tag from `pos` (just after the tag name)
// to its ">"; returns the position after ">" or npos, and whether one of
// them is named src.
std::size_t scan_start_tag(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size()) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') return pos + 1;
    const std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') {
      ++pos;
    }
    std::string name;
    for (std::size_t i = name_start; i < pos; ++i) name.push_back(lower(html[i]));
    if (name == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const std::size_t close = html.find(html[pos], pos + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        pos = close + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return std::string_view::npos;
}

// The text of every <script> element without a src attribute, in page order.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while ((pos = find_nocase(html, "<script", pos)) != std::string_view::npos) {
    pos += 7;
    // "<scripts>" or "<script-x>" is another element.
    if (pos < html.size() && !is_space(html[pos]) && html[pos] != '>' && html[pos] != '/') continue;
    bool has_src = false;
    const std::size_t body = scan_start_tag(html, pos, has_src);
    if (body == std::string_view::npos) break;
    const std::size_t end = find_nocase(html, "</script", body);
    if (end == std::string_view::npos) break;
    if (!has_src) out.push_back(html.substr(body, end - body));
    pos = end;
  }
  return out;
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;  // (d1, d2) pairs
  std::vector<std::uint32_t> slots;          // slot -> entry index
};

// Hash-and-displace: buckets of about three keys, largest first, each given
// the first pair that puts all its keys into free slots.
std::optional<PerfectHash> try_perfect_hash(const std::vector<PackedFile>& files, std::uint64_t seed) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = (n + 2) / 3;
  std::vector<AssetKeyHash> hashes;
  hashes.reserve(n);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes.push_back(hash_asset_key(files[i].key, seed));
    buckets[hashes.back().g % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
  PerfectHash ph{seed, std::vector<std::uint32_t>(2 * bucket_count, 0), std::vector<std::uint32_t>(n, kFree)};
  std::vector<std::uint64_t> tried_in(n, 0);  // the attempt that last claimed a slot tentatively
  std::uint64_t attempt = 0;
  for (std::size_t b : order) {
    const std::vector<std::uint32_t>& keys = buckets[b];
    if (keys.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++attempt;
        bool fits = true;
        for (std::uint32_t k : keys) {
          const std::size_t s = asset_slot(hashes[k], d1, d2, n);
          if (ph.slots[s] != kFree || tried_in[s] == attempt) {
            fits = false;
            break;
          }
          tried_in[s] = attempt;
        }
        if (!fits) continue;
        for (std::uint32_t k : keys) ph.slots[asset_slot(hashes[k], d1, d2, n)] = k;
        ph.displacements[2 * b] = d1;
        ph.displacements[2 * b + 1] = d2;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return ph;
}

// C++ string literal text for arbitrary bytes: printable ASCII as it is,
// everything else as three-digit octal escapes (which never swallow a
// following digit).
void append_escaped(std::string& out, std::string_view bytes) {
  static const char* kOctal = "01234567";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('\\');
      out.push_back(kOctal[c >> 6]);
      out.push_back(kOctal[(c >> 3) & 7]);
      out.push_back(kOctal[c & 7]);
    }
  }
}

std::string literal(std::string_view bytes) {
  std::string out = "\"";
  append_escaped(out, bytes);
  out += '"';
  return out;
}

std::string view_of(std::string_view text) {
  return "std::string_view(" + literal(text) + ", " + std::to_string(text.size()) + ")";
}

template <class T, class F>
std::string array_of(std::string_view type, const std::vector<T>& items, F&& item) {
  std::string out = "std::array<" + std::string(type) + ", " + std::to_string(items.size()) + ">";
  if (items.empty()) return out + "{}";
  out += "{{\n";
  for (const T& t : items) out += "    " + item(t) + ",\n";
  return out + "}}";
}

// Sixteen to a line.
std::string numbers_of(const std::vector<std::uint32_t>& v) {
  std::string out = "std::array<std::uint32_t, " + std::to_string(v.size()) + ">{{";
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += i % 16 == 0 ? "\n    " : " ";
    out += std::to_string(v[i]) + ",";
  }
  return out + "\n}}";
}

std::string generate(const std::vector<PackedFile>& files, const PerfectHash& ph) {
  std::string out;
  out += "// Generated by asset-packer from the web build. Do not edit.\n";
  out += "#include <array>\n#include <cstdint>\n#include <string_view>\n\n#include \"config/asset_store.h\"\n\n";
  out += "namespace vanto {\nnamespace {\n\n";

  out += "constexpr char kBlob[] =\n";
  std::vector<std::size_t> offsets;
  std::size_t offset = 0;
  for (const PackedFile& f : files) {
    offsets.push_back(offset);
    offset += f.brotli.size();
    for (std::size_t i = 0; i < f.brotli.size(); i += 64) {
      out += "    \"";
      append_escaped(out, std::string_view(f.brotli).substr(i, 64));
      out += "\"\n";
    }
  }
  out += "    \"\";\n\n";

  std::vector<std::size_t> indices(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) indices[i] = i;
  out += "constexpr auto kEntries = " +
         array_of("AssetRecord", indices,
                  [&](std::size_t i) {
                    return "AssetRecord{" + view_of(files[i].key) + ", std::string_view(kBlob + " +
                           std::to_string(offsets[i]) + ", " + std::to_string(files[i].brotli.size()) + "), " +
                           std::to_string(files[i].bytes.size()) + "}";
                  }) +
         ";\n\n";
  out += "constexpr auto kDisplacements = " + numbers_of(ph.displacements) + ";\n\n";
  out += "constexpr auto kSlots = " + numbers_of(ph.slots) + ";\n\n";

  std::vector<std::string> script_hashes;
  for (const PackedFile& f : files) {
    if (f.key.ends_with(".js")) script_hashes.push_back(policy_hash(f.bytes));
  }
  out += "constexpr auto kScriptHashes = " +
         array_of("std::string_view", script_hashes, [](const std::string& h) { return literal(h); }) + ";\n\n";

  std::vector<std::string> pages;  // entries of kPageHashes
  for (const PackedFile& f : files) {
    if (!f.key.ends_with(".html")) continue;
    std::vector<std::string> hashes;
    for (std::string_view script : inline_scripts(f.bytes)) hashes.push_back(policy_hash(script));
    if (hashes.empty()) continue;
    const std::string name = "kPage" + std::to_string(pages.size());
    out += "constexpr auto " + name + " = " +
           array_of("std::string_view", hashes, [](const std::string& h) { return literal(h); }) + ";\n";
    pages.push_back("PageHashes{" + view_of(f.key) + ", " + name + "}");
  }
  out += "\nconstexpr auto kPageHashes = " + array_of("PageHashes", pages, [](const std::string& p) { return p; }) +
         ";\n\n";

  out += "constexpr AssetTable kTable{kEntries, " + std::to_string(ph.seed) +
         "u, kDisplacements, kSlots, kScriptHashes, kPageHashes};\n\n";
  out += "}  // namespace\n\nconst AssetTable& packed_assets() { return kTable; }\n\n}  // namespace vanto\n";
  return out;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "asset-packer: %s\n", message.c_str());
  return 1;
}

int run(const fs::path& folder, const fs::path& output) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(folder.string() + " is not a folder");

  std::vector<PackedFile> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto bytes = fileio::read_file(it->path());
    if (!bytes) return fail("could not read " + it->path().string() + ": " + bytes.error());
    files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), std::move(*bytes), {}});
  }
  if (ec) return fail("could not list " + folder.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });
  // The window pages and the LAN fallback all end at the shell page.
  if (!std::binary_search(files.begin(), files.end(), PackedFile{"/index.html", {}, {}},
                          [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; })) {
    return fail(folder.string() + " has no index.html");
  }

  for (PackedFile& f : files) {
    f.brotli = brotli_compress(f.bytes);
    if (f.brotli.empty()) return fail("could not compress " + f.key);
  }

  std::optional<PerfectHash> ph;
  for (std::uint64_t seed = 0; seed < 1000 && !ph; ++seed) ph = try_perfect_hash(files, seed);
  if (!ph) return fail("found no perfect hash for the keys");

  // Through a temporary file, so that a failed run leaves no half table the build would take as done.
  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << generate(files, *ph);
    if (!out.flush()) return fail("could not write " + tmp.string());
  }
  fs::rename(tmp, output, ec);
  if (ec) return fail("could not write " + output.string() + ": " + ec.message());
  return 0;
}

}  // namespace
}  // namespace vanto

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset-packer <build folder> <output.cc>\n");
    return 2;
  }
  if (sodium_init() < 0) return vanto::fail("libsodium did not initialise");
  return vanto::run(argv[1], argv[2]);
}
