/*
 * Checks minisign parsing and verification against keys and signatures made during the run, so
 * that the expected failures come from one deliberate change to otherwise good text. The
 * verification cases go through a helper that parses the key, parses the signature and verifies,
 * and reduces the result to one string. The parsing cases damage the comment lines, the record
 * lengths or the algorithm mark, and compare the exact error text. The last test covers the forms
 * kept in settings, where the whole text is wrapped in one more layer of Base64.
 */
#include "shell/minisign.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "shell/minisign_signer.h"

namespace vanto {
namespace {

using testing::base64;
using testing::SigningKey;

// Replaces line `index` (from 0) of a text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  // Each pass moves `start` just past the next newline, so after `index` passes it stands at the
  // first character of the wanted line.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  // The tail begins at the old line's newline, so `line` is passed without one. The replaced line
  // must end with a newline, because substr throws when find returns npos.
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

// Stops at the first step that fails and returns its error text, so one string comparison covers
// success as well as a failure at any step.
std::string verify(const std::string& public_key_text, const std::string& signature_text, std::string_view message) {
  auto key = parse_minisign_public_key(public_key_text);
  if (!key) return key.error();
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return signature.error();
  auto verified = verify_minisign(*key, *signature, message);
  return verified ? "ok" : verified.error();
}

TEST(MinisignVerify, SignaturesOfBothForms) {
  const SigningKey key = SigningKey::make();
  const SigningKey other = SigningKey::make();
  SigningKey same_id_other_key = SigningKey::make();
  // With the same id the key-id comparison passes, so the refusal has to come from the signature
  // check itself.
  same_id_other_key.id = key.id;
  // The explicit length keeps the zero byte inside the message: 16 letters and spaces, then the
  // newline, the zero and 0xff make 19.
  const std::string message("the program file\n\0\xff", 19);

  struct Case {
    const char* what;
    std::string signature;
    std::string outcome;
  };
  // Differs from the signer's default comment only in the last digit of the timestamp.
  const std::string tampered_comment = "trusted comment: timestamp:1700000001\tfile:vanto";
  const Case cases[] = {
      {"prehashed", key.sign(message, true), "ok"},
      {"legacy", key.sign(message, false), "ok"},
      {"lines ending in CR LF",
       [&] {
         std::string crlf;
         // The signer signs the trusted comment without a carriage return, so "ok" here needs the
         // parser to drop it before the comment is checked.
         for (char c : key.sign(message)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(),
       "ok"},
      {"prehashed, of other bytes", key.sign(message + "!", true), "the signature does not match"},
      {"legacy, of other bytes", key.sign(message + "!", false), "the signature does not match"},
      {"prehashed hash presented as legacy",
       with_line(key.sign(message, true), 1,
                 [&] {
                   // Keeps the signature made over the hash but marks it "Ed", so it is checked
                   // against the message itself. The fourth line still fits, because it covers the
                   // signature bytes and the comment, not the mark.
                   auto s = parse_minisign_signature(key.sign(message, true));
                   return base64("Ed" + testing::bytes_of(s->key_id) + testing::bytes_of(s->signature));
                 }()),
       "the signature does not match"},
      {"another key", other.sign(message),
       "the signature was made with key " + key_id_text(other.id) + ", not with key " + key_id_text(key.id)},
      {"another key claiming our key id", same_id_other_key.sign(message), "the signature does not match"},
      {"tampered trusted comment", with_line(key.sign(message), 2, tampered_comment),
       "the trusted comment's signature does not match"},
      {"trusted comment of another signature",
       with_line(key.sign(message), 3,
                 [&] {
                   // Same key and same trusted comment, but this fourth line was made over the
                   // signature of "other", which ties a comment to one signature.
                   const std::string o = key.sign("other");
                   // The text ends with a newline at size - 1, so searching back from size - 2
                   // finds the end of the third line, and one past it starts the fourth.
                   const std::size_t last = o.rfind('\n', o.size() - 2) + 1;
                   return o.substr(last, o.size() - last - 1);
                 }()),
       "the trusted comment's signature does not match"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verify(key.public_key_text(), c.signature, message), c.outcome) << c.what;
  }
}

TEST(MinisignParse, MalformedTextsAreRefused) {
  const SigningKey key = SigningKey::make();
  const std::string good = key.sign("m");
  // 2 + 8 + 64 = 74 bytes, the right shape for a record. The x bytes are no real signature, which
  // does not matter because parsing verifies nothing.
  const std::string record = "ED" + testing::bytes_of(key.id) + std::string(64, 'x');
  struct Case {
    const char* what;
    std::string signature;
    std::string error;
  };
  const Case signatures[] = {
      {"empty", "", "invalid signature: expected four lines"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), "invalid signature: expected four lines"},
      {"a fifth line", good + "more\n", "invalid signature: expected four lines"},
      {"no untrusted comment", with_line(good, 0, "comment: x"),
       "invalid signature: the first line is not an untrusted comment"},
      {"no trusted comment", with_line(good, 2, "trusted: x"),
       "invalid signature: the third line is not a trusted comment"},
      {"short record", with_line(good, 1, base64(record.substr(0, 73))),
       "invalid signature: the second line is not the Base64 of a 74-byte signature"},
      {"record not Base64", with_line(good, 1, "@@@@"),
       "invalid signature: the second line is not the Base64 of a 74-byte signature"},
      {"unknown algorithm", with_line(good, 1, base64("Xy" + record.substr(2))),
       "invalid signature: unknown signature algorithm"},
      {"short global signature", with_line(good, 3, base64(std::string(63, 'g'))),
       "invalid signature: the fourth line is not the Base64 of a 64-byte signature"},
  };
  for (const Case& c : signatures) {
    auto s = parse_minisign_signature(c.signature);
    // A text that parses against expectation shows up as "parsed" in the failure message, instead
    // of error() being read from a success.
    EXPECT_EQ(s ? "parsed" : s.error(), c.error) << c.what;
  }
  EXPECT_TRUE(parse_minisign_signature(good + "\n\n")) << "empty lines after the fourth are allowed";
  EXPECT_EQ(decode_minisign_signature("not base64!").error(), "invalid signature: not Base64");

  const std::string comment = "untrusted comment: minisign public key\n";
  // The struct is reused for keys: its `signature` member holds the public-key text here.
  const Case keys[] = {
      {"one line", comment, "invalid public key: expected a comment line and a key line"},
      {"no comment", "key\n" + base64("Ed" + std::string(40, 'k')) + "\n",
       "invalid public key: the first line is not an untrusted comment"},
      {"short key", comment + base64("Ed" + std::string(39, 'k')) + "\n",
       "invalid public key: the key line is not the Base64 of a 42-byte key"},
      {"not Ed25519", comment + base64("Xx" + std::string(40, 'k')) + "\n", "invalid public key: not an Ed25519 key"},
  };
  for (const Case& c : keys) {
    auto k = parse_minisign_public_key(c.signature);
    EXPECT_EQ(k ? "parsed" : k.error(), c.error) << c.what;
  }
  EXPECT_EQ(decode_minisign_public_key("").error(), "invalid public key: not Base64");
}

TEST(MinisignParse, TheSettingFormsDecode) {
  // The configuration's key: its comment names the id that the key record holds.
  const json::Value settings = build_app_config().updater;
  auto configured = decode_minisign_public_key(settings.find("pubkey")->as_string());
  // Asserted, not expected, because the next check dereferences the result.
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(key_id_text(configured->key_id), "3436E4F8A2DCDF2F");

  const SigningKey key = SigningKey::make();
  // Goes the full way round: the signer's setting form is decoded, and so is a Base64-wrapped
  // signature, then the two are verified together.
  auto decoded = decode_minisign_public_key(key.public_key_setting());
  ASSERT_TRUE(decoded) << decoded.error();
  auto signature = decode_minisign_signature(base64(key.sign("package")));
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_TRUE(verify_minisign(*decoded, *signature, "package"));
}

}  // namespace
}  // namespace vanto
