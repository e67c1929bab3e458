// Verification of minisign signatures (Ed25519) with libsodium.
//
// A public key is two lines: an untrusted comment, then the Base64 of the
// 42-byte key record "Ed" + key id (8 bytes) + Ed25519 public key (32).
// The updater settings carry that text Base64-encoded once more.
//
// A signature is four lines:
//   untrusted comment: <anything>
//   Base64 of: algorithm (2 bytes) + key id (8) + signature (64)
//   trusted comment: <text>
//   Base64 of: the global signature (64) over signature + trusted text
// The algorithm "Ed" signs the message itself (the legacy form), "ED" its
// BLAKE2b-512 hash (the prehashed form). Both need the same key id as the
// public key, and the trusted comment is only trusted through the global
// signature, so both signatures must verify.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vanto {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id;
  std::array<std::uint8_t, 32> key;
};

enum class MinisignAlgorithm { legacy, prehashed };

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix and the line end
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign shows it: 16 upper-case hex digits of the id read
// as a little-endian number.
std::string key_id_text(const MinisignKeyId& id);

// Errors: "invalid public key: " and why. Lines may end in "\r\n".
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
// The updater settings' form: the Base64 of the public-key text.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64);

// Errors: "invalid signature: " and why. Lines may end in "\r\n"; empty
// lines after the fourth are allowed.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);
// An update manifest's form: the Base64 of the signature text.
std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64);

// Checks, in this order, the key id, the signature of `message` and the
// global signature of the trusted comment. Errors: "the signature was made
// with key {id}, not with key {id}", "the signature does not match",
// "the trusted comment's signature does not match".
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view message);

}  // namespace vanto
