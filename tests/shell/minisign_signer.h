// A minisign key pair made at run time, signing the way minisign does, so
// that tests never need a committed secret key.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/minisign.h"

namespace vanto::testing {

// The encoded-length macro already counts the zero that sodium_bin2base64 writes after the text:
// three bytes need a buffer of 5 and give 4 characters.
inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

template <std::size_t N>
std::string bytes_of(const std::array<std::uint8_t, N>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), N);
}

struct SigningKey {
  MinisignKeyId id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  static SigningKey make() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and a test can make several keys.
    if (sodium_init() < 0) std::abort();
    SigningKey k;
    crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
    // The id is random, not derived from the key, so a test can copy it onto another key.
    randombytes_buf(k.id.data(), k.id.size());
    return k;
  }

  // The two-line public-key text.
  std::string public_key_text() const {
    // The record is 2 + 8 + 32 = 42 bytes: the algorithm mark, the key id, then the public key.
    return "untrusted comment: minisign public key " + key_id_text(id) + "\n" +
           base64("Ed" + bytes_of(id) + bytes_of(public_key)) + "\n";
  }
  // The updater settings' form.
  std::string public_key_setting() const { return base64(public_key_text()); }

  std::string detached(std::string_view message) const {
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key.data());
    return bytes_of(sig);
  }

  // The four-line signature text of `message`.
  std::string sign(std::string_view message, bool prehashed = true,
                   std::string_view trusted = "timestamp:1700000000\tfile:vanto") const {
    std::string signature;
    if (prehashed) {
      // The prehashed form signs the message's unkeyed 64-byte BLAKE2b hash in place of the
      // message.
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      signature = detached(bytes_of(hash));
    } else {
      signature = detached(message);
    }
    // Covers the 64 raw signature bytes followed by the comment's text without its "trusted
    // comment: " label. Signing the label too would make the fourth line fail to verify.
    const std::string global = detached(signature + std::string(trusted));
    // The mark must name the branch taken above, since it tells the verifier whether to hash the
    // message first.
    return "untrusted comment: signature from minisign secret key\n" +
           base64((prehashed ? "ED" : "Ed") + bytes_of(id) + signature) + "\ntrusted comment: " + std::string(trusted) +
           "\n" + base64(global) + "\n";
  }
};

}  // namespace vanto::testing
