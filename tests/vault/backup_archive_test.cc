/*
 * Checks how a backup archive is sealed, written, read and validated. The seal is a SHA-256 over a
 * canonical JSON text with sorted keys and numbers written as doubles, while the file holds
 * compact JSON in declaration order, plain or gzipped. Most tests start from one small sealed
 * sample, change the struct or its text, and send it through read_backup_file, which unpacks,
 * parses and validates in that order. The error prefixes tell at which of these stages a file was
 * turned away. A changed struct must be sealed again unless the test is about a broken seal.
 */
#include "vault/backup_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "common/app_version.h"
#include "common/file_io.h"
#include "common/utc_time.h"

namespace vanto {
namespace {

using json::Array;
using json::Object;
using json::RawJson;
using json::Value;

// Must be the last step after any change to the archive. The checksum does not cover the sha256
// member, so a stale seal in the argument does no harm. The archive is taken by value, so the
// caller's copy keeps its old seal.
VantoBackupArchive sealed(VantoBackupArchive a) {
  a.sha256 = archive_checksum(a);
  return a;
}

// Small but with every part filled: nested values, a non-ASCII string with
// a line feed, a replaced id.
VantoBackupArchive sample() {
  VantoBackupArchive a;
  // The version is left at its default, which the text tests show to be 1.
  a.format = "vanto-backup";
  a.createdAt = "2026-03-14T09:26:53Z";
  a.reason = "manual";
  a.appVersion = "0.1.0";
  a.competitionId = "c1";
  // The keys are given out of order on purpose: the written text has id before name. The value of
  // the first entry below does the same with b and a.
  a.meta.competition = Object{{"name", "Open"}, {"id", "c1"}};
  a.meta.events = {Object{{"id", "e1"}}};
  a.meta.referees = {Object{{"id", "r1"}}};
  a.entries = {Entry{"d/1", "event/e1", RawJson(Object{{"b", 2.5}, {"a", nullptr}}), {}, "2026-03-14T09:00:00Z"},
               Entry{"d/2", "x", RawJson(Value("é\n")), {"d/1"}, "t"}};
  // Has to match the number of entries, since validation compares the two before it looks at the
  // checksum.
  a.entryCount = 2;
  return sealed(std::move(a));
}

// Writes the archive without validating it, so tests can also pack broken ones. On failure it
// marks the test as failed and returns an empty string instead of touching a missing result.
std::string gzipped(const VantoBackupArchive& a) {
  auto gz = gzip_archive(a);
  EXPECT_TRUE(gz) << gz.error();
  return gz ? *gz : std::string();
}

// Any bytes as a gzip member, by zlib's own wrapper (only tests read-side
// limits, so its header bytes do not matter).
std::string gzip_of(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window size of 15 bits makes zlib write a gzip header and trailer around the
  // deflate data. Level 1 keeps the largest texts quick to pack.
  EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // With room for the worst case, a single deflate call with Z_FINISH can reach the end of the
  // stream. The string is cut to the real size afterwards.
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  // zlib counts input in a uInt. The largest text in these tests is one byte over the size cap of
  // 128 MiB, which fits.
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Reads four bytes, lowest first, as the gzip trailer stores its numbers. Bytes 01 02 00 00 give
// 0x0201, or 513: the loop starts at the highest byte and shifts it up as the lower ones come in.
// The cast keeps bytes above 0x7F from being sign-extended. The caller must make sure that four
// bytes exist from the given offset.
std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Changes only the first occurrence. If the text to replace is not there, the test is marked as
// failed, so a case cannot pass unnoticed on an unmodified archive.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// This and the next are prefixes, followed by the reader's own detail, so tests compare them with
// starts_with. The two after them are complete messages and are compared whole.
const char kNotJson[] = "Backup file is not valid JSON: ";
const char kDecompress[] = "Could not decompress backup file: ";
const char kChecksum[] = "Backup checksum mismatch (file may be corrupted or modified)";
const char kTooLarge[] = "Backup file exceeds maximum supported size";

bool starts_with(const std::string& s, std::string_view prefix) { return s.starts_with(prefix); }

TEST(BackupArchiveSlug, KeepsLettersDigitsUnderscoreAndHyphensTheRest) {
  struct Case {
    std::string reason;
    std::string slug;
  };
  // Characters count here, not bytes: the Ü is two bytes in UTF-8 but gives one hyphen, and the
  // four-byte symbol in the last row gives one as well, with a second for the space. Only an empty
  // reason becomes "manual"; two spaces stay two hyphens.
  const Case cases[] = {
      {"Pre Pool Draw!", "pre-pool-draw-"},
      {"Überprüfung", "-berpr-fung"},
      {"", "manual"},
      {"auto", "auto"},
      {"manual-export", "manual-export"},
      {"A_b 9--", "a_b-9--"},
      {"  ", "--"},
      {std::string(45, 'X'), std::string(40, 'x')},
      {[] {
         // 45 characters of two bytes each must give 40 hyphens. A limit counted in bytes of the
         // input would stop after 20.
         std::string s;
         for (int i = 0; i < 45; ++i) s += "é";
         return s;
       }(),
       std::string(40, '-')},
      {"ok\xFF\xC3x", "ok--x"},  // each invalid sequence is one character
      {"\xF0\x9F\x8E\x89 win", "--win"},
  };
  for (const Case& c : cases) {
    const std::string slug = reason_slug(c.reason);
    EXPECT_EQ(slug, c.slug) << c.reason;
    // Holds for the cut rows too: a slug of 40 characters is not shortened further, and hyphens
    // map to themselves.
    EXPECT_EQ(reason_slug(slug), slug) << "slugging again changes nothing: " << c.reason;
  }
}

// The page checks the same checksum with its own JSON: numbers are doubles
// written as ECMAScript writes them, keys sort by UTF-16 code units.
TEST(BackupArchiveCanonical, SortsKeysAndWritesNumbersAsThePageDoes) {
  struct Case {
    const char* json;
    const char* canonical;
  };
  const Case cases[] = {
      {R"({"b":[1,2.5,"x\ny",0.000002],"a":{"d":null,"c":true},"A":1e16})",
       R"({"A":10000000000000000,"a":{"c":true,"d":null},"b":[1,2.5,"x\ny",0.000002]})"},
      {R"({"é":1,"z":2,"a":3,"Z":4,"ab":5,"":6})", R"({"":6,"Z":4,"a":3,"ab":5,"z":2,"é":1})"},
      {R"([3,3.0,3e0,10000000000000000,1E16,-0.0,0,100,1e15,123456789012345678901,5e-324,2.5e-6,0.00001])",
       R"([3,3,3,10000000000000000,10000000000000000,0,0,100,1000000000000000,123456789012345680000,5e-324,0.0000025,0.00001])"},
      {R"([18446744073709551615,-9223372036854775808,true,false,null,{},[]])",
       R"([18446744073709552000,-9223372036854776000,true,false,null,{},[]])"},
      {R"(["\u0001\u001b\b\f\t\r\"\\/\u007f€"])", "[\"\\u0001\\u001b\\b\\f\\t\\r\\\"\\\\/\x7f€\"]"},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(canonical_json(*v), c.canonical) << c.json;
  }
}

// The table the page's tests read too.
TEST(BackupArchiveCanonical, AgreesWithThePageOnTheSharedTable) {
  // VANTO_FIXTURES_DIR has to be defined by the build. Each row of the table needs the strings
  // name, json, canonical and sha256.
  auto text = fileio::read_file(std::filesystem::path(VANTO_FIXTURES_DIR) / "backup" / "canonical_json_cases.json");
  ASSERT_TRUE(text) << text.error();
  auto table = json::parse(*text);
  ASSERT_TRUE(table);
  const Value* cases = table->find("cases");
  ASSERT_NE(cases, nullptr);
  // Without this check an empty table would let the test pass with nothing compared.
  ASSERT_FALSE(cases->as_array().empty());
  for (const Value& c : cases->as_array()) {
    const std::string name(c.find("name")->as_string());
    auto v = json::parse(c.find("json")->as_string());
    ASSERT_TRUE(v) << name;
    const std::string canonical = canonical_json(*v);
    EXPECT_EQ(canonical, c.find("canonical")->as_string()) << name;
    // The digest is taken over the canonical text just computed, so it also fails whenever the
    // text check above it fails.
    EXPECT_EQ(sha256_hex(canonical), c.find("sha256")->as_string()) << name;
  }
}

// Pins the seal to literal values. Other tests compare functions with one another and would still
// agree if all of them changed together; a change to the canonical form or to the hash shows here,
// and it would invalidate seals already written.
TEST(BackupArchiveChecksum, GoldenDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // All keys are sorted, at the top and inside meta. The sha256 member is absent, since a seal
  // cannot cover itself.
  const std::string text =
      R"({"appVersion":"0.1.0","competitionId":"c1","createdAt":"2026-03-14T09:26:53Z","entries":[],"entryCount":0,)"
      R"("format":"vanto-backup","meta":{"competition":null,"events":[],"organisers":[],"referees":[],"screens":[]},)"
      R"("reason":"manual","version":1})";
  const std::string digest = "a145e19b76d7d89f97d563e3f4ba43854d10dabab085686d4876299d33e060a6";
  EXPECT_EQ(sha256_hex(text), digest);

  // Members not set here keep their defaults: version 1, count 0, a null competition and empty
  // lists, all of which appear in the text above.
  VantoBackupArchive a;
  a.format = "vanto-backup";
  a.createdAt = "2026-03-14T09:26:53Z";
  a.reason = "manual";
  a.appVersion = "0.1.0";
  a.competitionId = "c1";
  EXPECT_EQ(canonical_json(archive_to_value(a)), text);
  EXPECT_EQ(archive_checksum(a), digest);
}

// archive_checksum must equal the hash of the canonical text made from the full value tree. The
// rich archive collects what could drive the two apart: key order, number forms, escapes and the
// limits of the integer types.
TEST(BackupArchiveChecksum, FastPathAgreesWithTheValueTree) {
  VantoBackupArchive rich = sample();
  rich.meta.competition = Object{{"é", 1}, {"z", Array{1e16, -0.0, 5e-324}}, {"Z", "\x01\x1b"}, {"a", Object{}}};
  // The largest unsigned and, in the next line, the smallest signed 64-bit integer. Both have to
  // be written as the double nearest to them, not digit by digit.
  rich.meta.organisers = {Value("o"), Value(std::numeric_limits<std::uint64_t>::max()), Value(nullptr)};
  rich.meta.screens = {Array{}, Object{{"k", std::numeric_limits<std::int64_t>::min()}}};
  // The quote and the backslash in the key and the tab in the time check that an entry's own
  // strings are escaped as well, not just its value.
  rich.entries.push_back(Entry{"d/3", "k\"\\", RawJson(Value(0.000002)), {"d/1", "d/2"}, "\t"});
  // An entry read from text whose keys came out of order.
  auto read = entry_from_json_text(R"({"id":"d/4","key":"k","value":{"y":[1.0],"x":1E16},"replaces":[],"at":"t"})");
  ASSERT_TRUE(read) << read.error();
  rich.entries.push_back(*read);
  rich.entryCount = rich.entries.size();

  // The default-built archive covers empty strings and no entries. The seal that rich still has
  // from the sample is out of date, which does not matter because neither side reads it.
  for (const VantoBackupArchive& a : {VantoBackupArchive{}, sample(), rich}) {
    EXPECT_EQ(archive_checksum(a), sha256_hex(canonical_json(archive_to_value(a))));
  }
  const Value v = archive_to_value(rich);
  // Nine of the ten members of an archive; the missing one is the seal.
  EXPECT_EQ(v.as_object().size(), 9u);
  EXPECT_EQ(v.find("sha256"), nullptr);
}

TEST(BackupArchiveBuild, SealsACopyOfTheCompetitionState) {
  // 1773480413 seconds after the epoch is 2026-03-14T09:26:53Z, the time expected below. Fixing
  // the clock makes createdAt, and with it the seal, predictable.
  set_wall_clock_for_testing([] { return WallClock::time_point(std::chrono::seconds(1773480413)); });
  const VantoBackupArchive want = sample();
  // The builder takes an EntryList while the archive keeps its entries in another container, so
  // they are copied one at a time, in order.
  EntryList entries;
  for (const Entry& e : want.entries) entries.push_back(e);

  const VantoBackupArchive a = build_backup_archive("c1", want.meta, entries, "Pre Pool Draw!");
  EXPECT_EQ(a.format, "vanto-backup");
  EXPECT_EQ(a.version, 1u);
  EXPECT_EQ(a.createdAt, "2026-03-14T09:26:53Z");
  EXPECT_EQ(a.reason, "pre-pool-draw-");
  EXPECT_EQ(a.appVersion, app_version());
  EXPECT_EQ(a.competitionId, "c1");
  EXPECT_EQ(a.entryCount, 2u);
  EXPECT_EQ(a.meta, want.meta);
  EXPECT_EQ(a.entries, want.entries);
  // Shows that the seal was made over the final members, including the slugged reason and the
  // clock's time.
  EXPECT_EQ(a.sha256, archive_checksum(a));
  EXPECT_TRUE(validate_backup_archive(a));

  const VantoBackupArchive empty = build_backup_archive("c2", VantoBackupMeta{}, EntryList{}, "");
  // The fixed clock is dropped as soon as the last archive is built, ahead of the ASSERT below
  // that could leave the test early and carry the clock into others.
  set_wall_clock_for_testing({});
  EXPECT_EQ(empty.reason, "manual");
  EXPECT_EQ(empty.entryCount, 0u);
  // Empty parts are written out, as null and as empty lists, and not left out of the text.
  EXPECT_NE(archive_json_text(empty).find(
                R"("entryCount":0,"meta":{"competition":null,"events":[],"organisers":[],"referees":[],"screens":[]},)"
                R"("entries":[],)"),
            std::string::npos);
  EXPECT_TRUE(validate_backup_archive(empty));
  auto back = read_backup_file(gzipped(empty));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, empty);
}

// The file keeps the order in which the members are declared, with the seal last, so it is not the
// text that gets hashed. Inside free-form objects the keys are sorted: the competition was built
// as name, id and is written as id, name.
TEST(BackupArchiveFile, CompactTextInDeclarationOrder) {
  const VantoBackupArchive a = sample();
  EXPECT_EQ(
      archive_json_text(a),
      R"({"format":"vanto-backup","version":1,"createdAt":"2026-03-14T09:26:53Z","reason":"manual",)"
      R"("appVersion":"0.1.0","competitionId":"c1","entryCount":2,"meta":{"competition":{"id":"c1","name":"Open"},)"
      R"("events":[{"id":"e1"}],"organisers":[],"referees":[{"id":"r1"}],"screens":[]},"entries":[)"
      R"({"id":"d/1","key":"event/e1","value":{"a":null,"b":2.5},"replaces":[],"at":"2026-03-14T09:00:00Z"},)"
      R"({"id":"d/2","key":"x","value":"é\n","replaces":["d/1"],"at":"t"}],"sha256":")" +
          a.sha256 + R"("})");
}

TEST(BackupArchiveFile, GzipMemberWithFixedHeaderAndTrailerReadsBackByteForByte) {
  const VantoBackupArchive a = sample();
  const std::string text = archive_json_text(a);
  const std::string gz = gzipped(a);
  // A gzip member without optional header fields has 10 bytes of header and 8 of trailer, so
  // anything with content is longer than 18. The offsets used below rely on this.
  ASSERT_GT(gz.size(), 18u);
  // The length is given because the literal contains zero bytes and would otherwise end at the
  // first one. With the time field at zero, the same archive gives the same header whenever it is
  // written.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  // The trailer holds the CRC-32 of the unpacked text and then its length, four bytes each, both
  // lowest byte first.
  EXPECT_EQ(le32(gz, gz.size() - 8), crc);
  EXPECT_EQ(le32(gz, gz.size() - 4), text.size());

  auto back = read_backup_file(gz);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, a);
  // Reading and writing again gives the same bytes, so nothing is lost or reordered on the way.
  EXPECT_EQ(gzipped(*back), gz);

  // The reader also takes the text without gzip.
  auto plain = read_backup_file(text);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, a);
}

// A changed byte must never bring back a different archive. In the gzip
// form it fails unless it lies where no content is carried: the header's
// flags hint, time, extra flags and OS bytes, and the padding bits of the
// last deflate byte. In the plain form a misspelt key of an absent-able
// empty meta list reads as that empty list.
TEST(BackupArchiveFile, EveryModifiedByteFailsOrLeavesTheContentUntouched) {
  const VantoBackupArchive a = sample();
  const std::string gz = gzipped(a);
  // The trailer takes the last 8 bytes, so the byte before it, at size minus 9, is the end of the
  // deflate data.
  const std::size_t last_deflate_byte = gz.size() - 9;
  for (std::size_t i = 0; i < gz.size(); ++i) {
    // Flips a low, a middle and the top bit one at a time, then all eight together.
    for (unsigned char mask : {0x01, 0x10, 0x80, 0xFF}) {
      std::string bad = gz;
      bad[i] = static_cast<char>(static_cast<unsigned char>(bad[i]) ^ mask);
      auto r = read_backup_file(bad);
      // A read may succeed only at header bytes 3 to 9 or at the last deflate byte, and even then
      // the archive must equal the original.
      if (r) {
        EXPECT_TRUE((i >= 3 && i < 10) || i == last_deflate_byte) << "byte " << i << " mask " << int(mask);
        EXPECT_EQ(*r, a);
        continue;
      }
      const std::string& e = r.error();
      // The first two bytes mark a file as gzip. With either one changed, the file is taken for
      // plain text and fails as JSON; from byte 2 on it is still unpacked, so the failure comes
      // from decompression or from the seal.
      if (i < 2) {
        EXPECT_TRUE(starts_with(e, kNotJson)) << i << ": " << e;
      } else {
        EXPECT_TRUE(starts_with(e, kDecompress) || e == kChecksum) << i << ": " << e;
      }
    }
  }

  const std::string text = archive_json_text(a);
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (unsigned char mask : {0x01, 0x80}) {
      std::string bad = text;
      bad[i] = static_cast<char>(static_cast<unsigned char>(bad[i]) ^ mask);
      // Nothing is asked of the error here: a changed byte may break the syntax, a name or the
      // seal. The one rule is that whatever is accepted equals the original.
      if (auto r = read_backup_file(bad)) {
        EXPECT_EQ(*r, a) << "plain byte " << i << " mask " << int(mask);
      }
    }
  }
}

TEST(BackupArchiveRead, AcceptsOtherOrdersExtraKeysAndTheArrayForm) {
  const VantoBackupArchive a = sample();
  auto tree = json::parse(archive_json_text(a));
  ASSERT_TRUE(tree);
  // Unknown members, here at the top and below inside meta, are ignored. They never reach the
  // struct, so the seal still matches.
  tree->as_object().insert_or_assign("comment", Object{{"x", 1}});
  (*tree->as_object().find("meta")).as_object().insert_or_assign("payments", 5);
  const std::string reordered = json::to_compact(*tree);  // keys now sorted, unlike the writer's order

  // Structs may also come as arrays, with their members by position in declaration order. The
  // forms mix freely: the second entry here is an object inside the array form, with its keys in
  // reverse order.
  const std::string array_form =
      R"(["vanto-backup",1,"2026-03-14T09:26:53Z","manual","0.1.0","c1",2,[{"id":"c1","name":"Open"},)"
      R"([{"id":"e1"}],[],[{"id":"r1"}]],)"
      R"([["d/1","event/e1",{"b":2.5,"a":null},[],"2026-03-14T09:00:00Z"],)"
      R"({"at":"t","replaces":["d/1"],"value":"é\n","key":"x","id":"d/2"}],")" +
      a.sha256 + R"("])";

  // White space around the text is accepted too, and what holds for plain text must hold once it
  // is packed.
  for (const std::string& text :
       {reordered, " \r\n\t" + archive_json_text(a) + "\n\t \r", array_form, gzip_of(reordered), gzip_of(array_form)}) {
    auto r = read_backup_file(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, a);
  }
  // Reads from the parsed tree instead of from text. This route does not validate by itself, so
  // the seal is checked in a separate call.
  auto from_value = json::read_value<VantoBackupArchive>(*tree);
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, a);
  EXPECT_TRUE(validate_backup_archive(*from_value));
}

TEST(BackupArchiveRead, AbsentMetaListsAreHashedAsEmptyLists) {
  const VantoBackupArchive a = sample();
  // The removal below is harmless only if the list was empty. With content in it, the seal would
  // rightly fail.
  ASSERT_TRUE(a.meta.screens.empty());
  const std::string text = archive_json_text(a);
  auto r = read_backup_file(replaced(text, R"(,"screens":[])", ""));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, a);

  // A writer that hashed its meta without the member made another seal.
  Value tree = archive_to_value(a);
  // Removing the member from the tree gives the digest a writer would get if it left the list out
  // of the hash as well.
  tree.as_object().find("meta")->as_object().erase("screens");
  const std::string wrong = sha256_hex(canonical_json(tree));
  // The inner call drops the empty list and the outer one puts in the other seal. The reader fills
  // in the missing list before it hashes, so this seal cannot match.
  auto bad = read_backup_file(replaced(replaced(text, R"(,"screens":[])", ""), a.sha256, wrong));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), kChecksum);
}

TEST(BackupArchiveRead, NumbersAreHashedInTheirCanonicalForm) {
  VantoBackupArchive a = sample();
  // The file text writes these numbers as 2e-6, 1e+16 and 10000000000000000, while the canonical
  // text has 0.000002 and twice 10000000000000000.
  a.entries = {Entry{"d/1", "k", RawJson(Array{0.000002, 1e16, std::uint64_t{10000000000000000}}), {}, "t"}};
  a.entryCount = 1;
  a = sealed(std::move(a));
  const std::string text = archive_json_text(a);
  ASSERT_NE(text.find("[2e-6,1e+16,10000000000000000]"), std::string::npos);
  // Only the spelling of the first two numbers changes, so both the seal and the comparison with
  // the original must hold.
  auto r = read_backup_file(replaced(text, "[2e-6,1e+16,", "[0.000002,1E16,"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, a);
  // The page reads every number as a double: ten to the 16th is one number
  // however it is written, while another number breaks the seal.
  EXPECT_TRUE(read_backup_file(replaced(text, ",10000000000000000]", ",1e16]")));
  // Doubles of this size are 2 apart, so a last digit of 2 is the next distinct number. A 1 would
  // lie halfway and round back to 10000000000000000, and the seal would not notice it.
  auto changed = read_backup_file(replaced(text, ",10000000000000000]", ",10000000000000002]"));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), kChecksum);
}

TEST(BackupArchiveRead, ArchivesSealedOverTheEarlierCompactTextStayReadable) {
  VantoBackupArchive a = sample();
  a.entries = {Entry{"d/1", "k", RawJson(Array{0.000002, 3.5, -0.0}), {}, "t"}};
  a.entryCount = 1;
  // Seals over the compact text, whose keys are sorted but whose numbers keep their own spelling,
  // such as 2e-6 where the canonical form has 0.000002.
  a.sha256 = sha256_hex(json::to_compact(archive_to_value(a)));
  // Makes sure that the two forms really differ for this archive. Otherwise the check below would
  // pass by way of the current seal and prove nothing.
  ASSERT_NE(a.sha256, archive_checksum(a));
  EXPECT_TRUE(validate_backup_archive(a));
  // Accepting two kinds of seal must not let a change through: after this edit the stored digest
  // fits neither text.
  a.entries[0].at = "u";
  auto changed = validate_backup_archive(a);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), kChecksum);
}

// The rules apply in a fixed order: format, version, competition id, entry count, checksum. No row
// seals its archive again, so the rows that expect another message have a broken checksum as well
// and show that the checksum comes last.
TEST(BackupArchiveRead, ValidationFailsAtTheFirstBrokenRule) {
  struct Case {
    const char* name;
    std::function<void(VantoBackupArchive&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"format and version",
       [](VantoBackupArchive& a) {
         // The format is compared with regard to case. Version 2 is wrong too, but the format's
         // message must win.
         a.format = "Vanto-backup";
         a.version = 2;
       },
       "Not a vanto backup file"},
      {"version", [](VantoBackupArchive& a) { a.version = 2; }, "Unsupported backup version: 2"},
      {"version zero", [](VantoBackupArchive& a) { a.version = 0; }, "Unsupported backup version: 0"},
      {"competition id", [](VantoBackupArchive& a) { a.competitionId.clear(); }, "Backup is missing competition ID"},
      {"count and checksum",
       [](VantoBackupArchive& a) {
         // Count and seal are both wrong, and the count is reported.
         a.entryCount = 3;
         a.sha256 = std::string(64, '0');
       },
       "Backup entry count does not match contents"},
      {"upper-case checksum",
       [](VantoBackupArchive& a) {
         // The digest is compared as text, so the same value in upper case does not match. The
         // cast is there because toupper is undefined for negative values other than EOF.
         for (char& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       kChecksum},
      {"checksum cut short", [](VantoBackupArchive& a) { a.sha256.pop_back(); }, kChecksum},
      {"entry changed", [](VantoBackupArchive& a) { a.entries[1].replaces.clear(); }, kChecksum},
      {"meta changed", [](VantoBackupArchive& a) { a.meta.screens.push_back(Value(1)); }, kChecksum},
      {"reason changed", [](VantoBackupArchive& a) { a.reason = "auto"; }, kChecksum},
  };
  for (const Case& c : cases) {
    VantoBackupArchive a = sample();
    c.change(a);
    auto direct = validate_backup_archive(a);
    ASSERT_FALSE(direct) << c.name;
    EXPECT_EQ(direct.error(), c.error) << c.name;
    // gzip_archive writes the broken archive without complaint, and the reader must then report
    // the same rule as the direct call.
    auto from_file = read_backup_file(gzipped(a));
    ASSERT_FALSE(from_file) << c.name;
    EXPECT_EQ(from_file.error(), c.error) << c.name;
  }
}

TEST(BackupArchiveRead, JsonErrorsCarryTheReadersTextAndPosition) {
  const std::string text = archive_json_text(sample());
  const std::string sha_member = R"(,"sha256":")" + sample().sha256 + R"(")";
  // The text without its seal member. It is a single line, so the error for the missing field is
  // expected at a column equal to its length, where the closing brace stands.
  const std::string no_sha = replaced(text, sha_member, "");
  struct Case {
    std::string file;
    std::string error;  // a prefix of the error
  };
  // A lone 0x1F is only half of the gzip mark and so counts as plain text. Replacing the first
  // brace puts a second reason at the top, which is an error and not an override. 4294967296 is 2
  // to the 32nd, one more than a 32-bit version can hold, and 1.0 is refused because an integer is
  // expected. An events list of null fails, although an absent list may be read as empty.
  const Case cases[] = {
      {"", kNotJson},
      {"x", kNotJson},
      {"\x1F", kNotJson},
      {text + "x", std::string(kNotJson) + "trailing characters at line 1 column"},
      {no_sha, std::string(kNotJson) + "missing field `sha256` at line 1 column " + std::to_string(no_sha.size())},
      {replaced(text, R"("competition":{"id":"c1","name":"Open"},)", ""),
       std::string(kNotJson) + "missing field `competition` at line 1 column "},
      {replaced(text, "{", R"({"reason":"x",)"), std::string(kNotJson) + "duplicate field `reason` at line 1 column "},
      {replaced(text, R"("version":1)", R"("version":-1)"), std::string(kNotJson) + "invalid "},
      {replaced(text, R"("version":1)", R"("version":4294967296)"), std::string(kNotJson) + "invalid "},
      {replaced(text, R"("version":1)", R"("version":1.0)"), std::string(kNotJson) + "invalid "},
      {replaced(text, R"("entryCount":2)", R"("entryCount":-2)"), std::string(kNotJson) + "invalid "},
      {replaced(text, R"("createdAt":"2026-03-14T09:26:53Z")", R"("createdAt":null)"),
       std::string(kNotJson) + "invalid type: null, expected a string"},
      {replaced(text, R"("events":[{"id":"e1"}])", R"("events":null)"),
       std::string(kNotJson) + "invalid type: null, expected a sequence"},
      {replaced(text, R"("replaces":[],)", ""), std::string(kNotJson) + "missing field `replaces`"},
      {R"(["vanto-backup",1])", std::string(kNotJson) + "invalid length 2, expected struct VantoBackupArchive with 10"},
  };
  for (const Case& c : cases) {
    auto r = read_backup_file(c.file);
    ASSERT_FALSE(r) << c.file;
    EXPECT_TRUE(starts_with(r.error(), c.error)) << c.file << "\n got: " << r.error() << "\nwant: " << c.error;
    // Leaves out the first three rows, which are at most one byte long. For the others the whole
    // message must match, position included, so positions count in the unpacked text.
    if (c.file.size() > 2) {
      auto gz = read_backup_file(gzip_of(c.file));
      ASSERT_FALSE(gz);
      EXPECT_EQ(gz.error(), r.error()) << "the gzip form fails the same way";
    }
  }
}

TEST(BackupArchiveGzip, DamagedOrShortStreamsFailAsDecompression) {
  const std::string gz = gzipped(sample());
  // Changes the lowest bit of one byte in a fresh copy, so the cases do not build on each other.
  auto flip = [&](std::size_t at) {
    std::string bad = gz;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    return bad;
  };
  // The two marking bytes alone are enough to choose the gzip path, so even the shortest case must
  // fail as decompression and not as JSON.
  const std::string cases[] = {
      flip(gz.size() - 8),          // CRC-32
      flip(gz.size() - 1),          // length
      flip(2),                      // compression method
      gz.substr(0, gz.size() - 1),  // trailer cut
      gz.substr(0, gz.size() - 8),  // no trailer
      gz.substr(0, gz.size() / 2),  // inside the deflate data
      gz.substr(0, 10),             // header only
      gz.substr(0, 2),              // magic only
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = read_backup_file(cases[i]);
    ASSERT_FALSE(r) << "case " << i;
    EXPECT_TRUE(starts_with(r.error(), kDecompress)) << "case " << i << ": " << r.error();
    // The prefix must be followed by some reason, whatever its wording.
    EXPECT_GT(r.error().size(), std::string_view(kDecompress).size()) << "case " << i;
  }
}

// The largest accepted text is 128 MiB; the stream here holds an invalid
// first byte so that an accepted size shows as a JSON error.
TEST(BackupArchiveCost, WhatTheReaderWouldRefuseIsNeitherParsedNorWritten) {
  // Six million tiny entries fit the size cap; their values are counted first.
  std::string many = "[";
  // One number for each allowed value, and the last one added after the loop makes it one too
  // many, before the array itself is counted.
  for (std::size_t i = 0; i < kMaxBackupValues; ++i) many += "0,";
  many += "0]";
  auto parsed = read_backup_file(many);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "Backup file holds more values than any competition");
  // The last 1000 characters begin in the middle of the list, without its opening bracket. They
  // are few enough to be parsed and so fail as JSON, which shows that the earlier refusal came
  // from the count.
  EXPECT_TRUE(read_backup_file(many.substr(many.size() - 1000)).error().starts_with(kNotJson)) << "fewer are parsed";

  VantoBackupArchive big = sample();
  // The string alone fills the whole size cap, so the text around it takes the archive over. The
  // writer must refuse, since the reader would not take such a file back.
  big.entries = {Entry{"d/1", "k", RawJson(Value(std::string(kMaxBackupTextBytes, 'x'))), {}, "t"}};
  big.entryCount = 1;
  EXPECT_EQ(gzip_archive(sealed(std::move(big))).error(), kTooLarge);

  Value deep(1);
  // Three levels are left for what surrounds the value: the archive object, the entries array and
  // the entry object. With the limit of 124 the loop makes 121 arrays, and 121 plus 3 is exactly
  // the limit.
  for (std::size_t i = 0; i + 3 < kMaxBackupDepth; ++i) deep = Array{std::move(deep)};
  VantoBackupArchive nested = sample();
  nested.entries = {Entry{"d/1", "k", RawJson(deep), {}, "t"}};
  nested.entryCount = 1;
  // Seals a copy, because the same archive is used again below.
  ASSERT_TRUE(gzip_archive(sealed(nested))) << "as deep as the import still reads";
  // One more array makes 125 levels, the first depth that is refused. The archive is sealed anew,
  // so the depth is its only fault.
  nested.entries[0].value = RawJson(Value(Array{deep}));
  EXPECT_EQ(gzip_archive(sealed(std::move(nested))).error(), "Backup nests deeper than 124 levels");
}

TEST(BackupArchiveGzip, SizeCapIsExactForCompressedAndPlainFiles) {
  std::string text(kMaxBackupTextBytes, ' ');
  // With an invalid first byte, parsing stops at once and no 128 MiB document has to be built. A
  // JSON error therefore means that the size was accepted.
  text[0] = 'x';
  auto at_cap = read_backup_file(gzip_of(text));
  ASSERT_FALSE(at_cap);
  EXPECT_TRUE(starts_with(at_cap.error(), kNotJson)) << at_cap.error();
  auto plain_at_cap = read_backup_file(text);
  ASSERT_FALSE(plain_at_cap);
  EXPECT_TRUE(starts_with(plain_at_cap.error(), kNotJson)) << plain_at_cap.error();

  // One byte more is the first size refused, so the two halves together fix the limit exactly.
  text += ' ';
  // A run of spaces packs to very little, so the cap must apply to the unpacked size and not to
  // the size of the file.
  auto over = read_backup_file(gzip_of(text));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kTooLarge);
  auto plain_over = read_backup_file(text);
  ASSERT_FALSE(plain_over);
  EXPECT_EQ(plain_over.error(), kTooLarge);
}

}  // namespace
}  // namespace vanto
