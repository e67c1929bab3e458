/*
 * Parses minisign public keys and signatures from their text form and checks a message against
 * them. The decode functions remove one outer Base64 layer and pass the text to the parse
 * functions, which split it into lines and cut fixed-length records into fields. verify_minisign
 * then takes the two parsed values and needs the key ids to match and both signatures to verify.
 * Failures come back as error texts, and a parsed value says nothing yet about whether its
 * signature is genuine.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vanto {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Algorithm mark, key id and key: 2 + 8 + 32 = 42 bytes. The signature record below is 2 + 8 + 64
// = 74.
constexpr std::size_t kKeyRecord = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureRecord = 2 + 8 + crypto_sign_BYTES;

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, which counts as ready; only a
  // negative result is a failure. The static makes the call happen once, even with several
  // threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, each without its "\n" or "\r\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a line feed ends the loop here; a text that ends in one leaves nothing
    // over, so no empty line is added.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Standard Base64 with padding; nothing for an empty or broken text.
std::optional<std::string> base64_text(std::string_view base64) {
  // Four characters hold at most three bytes; the extra 3 covers a length that is not a multiple
  // of four. The text is cut to the decoded length at the end.
  std::string text(base64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and can
  // still report success, so the end must also be compared with the end of the input. Otherwise
  // trailing junk would be accepted.
  if (base64.empty() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), base64.data(), base64.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size()) {
    return std::nullopt;
  }
  text.resize(length);
  return text;
}

// The same, decoding to exactly `size` bytes.
std::optional<std::string> base64_exact(std::string_view base64, std::size_t size) {
  auto bytes = base64_text(base64);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// The record's bytes from `at` into `out`.
template <std::size_t N>
void copy_bytes(const std::string& record, std::size_t at, std::array<std::uint8_t, N>& out) {
  // There is no bounds check here: at + N must lie within the record, which callers ensure by
  // decoding with base64_exact first.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(record.data()) + at, N, out.begin());
}

}  // namespace

std::string key_id_text(const MinisignKeyId& id) {
  std::string out;
  // Runs from the last byte to the first, since the id is shown as a little-endian number: bytes
  // 01 02 03 04 05 06 07 08 give "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto fail = [](std::string_view why) { return std::unexpected("invalid public key: " + std::string(why)); };
  const auto lines = split_lines(text);
  if (lines.size() != 2) return fail("expected a comment line and a key line");
  if (!lines[0].starts_with(kUntrusted)) return fail("the first line is not an untrusted comment");
  const auto record = base64_exact(lines[1], kKeyRecord);
  if (!record) return fail("the key line is not the Base64 of a 42-byte key");
  if ((*record)[0] != 'E' || (*record)[1] != 'd') return fail("not an Ed25519 key");
  MinisignPublicKey key;
  // The id fills bytes 2 to 9 of the record and the key bytes 10 to 41; the length check above
  // makes both copies fit.
  copy_bytes(*record, 2, key.key_id);
  copy_bytes(*record, 10, key.key);
  return key;
}

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64) {
  auto text = base64_text(base64);
  if (!text) return std::unexpected("invalid public key: not Base64");
  return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto fail = [](std::string_view why) { return std::unexpected("invalid signature: " + std::string(why)); };
  auto lines = split_lines(text);
  while (lines.size() > 4 && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return fail("expected four lines");
  if (!lines[0].starts_with(kUntrusted)) return fail("the first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return fail("the third line is not a trusted comment");
  const auto record = base64_exact(lines[1], kSignatureRecord);
  if (!record) return fail("the second line is not the Base64 of a 74-byte signature");
  const auto global = base64_exact(lines[3], crypto_sign_BYTES);
  if (!global) return fail("the fourth line is not the Base64 of a 64-byte signature");

  MinisignSignature s;
  // The two marks differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if ((*record)[0] == 'E' && (*record)[1] == 'd') {
    s.algorithm = MinisignAlgorithm::legacy;
  } else if ((*record)[0] == 'E' && (*record)[1] == 'D') {
    s.algorithm = MinisignAlgorithm::prehashed;
  } else {
    return fail("unknown signature algorithm");
  }
  copy_bytes(*record, 2, s.key_id);
  copy_bytes(*record, 10, s.signature);
  // Only the text after the prefix is kept, because that is what the global signature covers; with
  // the prefix left in, verification would fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(*global, 0, s.global_signature);
  return s;
}

std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64) {
  auto text = base64_text(base64);
  if (!text) return std::unexpected("invalid signature: not Base64");
  return parse_minisign_signature(*text);
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view message) {
  if (!sodium_ready()) return std::unexpected("the signature library could not be initialised");
  // The id only tells which key was meant and proves nothing by itself. Comparing it first gives a
  // wrong key its own error instead of a plain mismatch.
  if (signature.key_id != key.key_id) {
    return std::unexpected("the signature was made with key " + key_id_text(signature.key_id) + ", not with key " +
                           key_id_text(key.key_id));
  }

  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  int verified = -1;
  if (signature.algorithm == MinisignAlgorithm::prehashed) {
    // The maximum size is 64 bytes, the BLAKE2b-512 length that the prehashed form signs. A
    // shorter hash would be a different value and not match.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), bytes, message.size(), key.key.data());
  }
  if (verified != 0) return std::unexpected("the signature does not match");

  // The global signature covers the 64 raw signature bytes followed directly by the comment text,
  // so a comment of 10 bytes gives 74 bytes to check. This ties the comment to this very
  // signature: one taken from another signature does not verify.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the trusted comment's signature does not match");
  }
  return {};
}

}  // namespace vanto
