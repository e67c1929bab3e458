/*
 * Generates log entries from a running number alone, so the same number gives the same entry in
 * every run. write_realistic_log joins entries 0 to count - 1 into one text, mixing in lines
 * without checksum, repeated ids and, on request, a torn last line, and writes it in one go.
 * restore_damaged_tail can put that torn line back later without rebuilding the log.
 */
#include "support/realistic_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/atomic_write.h"
#include "vault/entry_log.h"

namespace vanto::bench {

Entry realistic_entry(std::size_t n) {
  static const char* kDevices[] = {"desk-1", "desk-2", "ref-ab12", "ref-cd34", "ref-ef56", "captain-7"};
  static const char* kEvents[] = {"ev-foil-m", "ev-epee-w", "ev-sabre-m"};
  const std::string device = kDevices[n % 6];
  const std::string event = kEvents[(n / 7) % 3];
  const std::string fencer = "f" + std::to_string(100 + n % 180);
  // Names as real entry lists hold them: accents, other scripts, quotes.
  static const char* kNames[] = {"Zoë Ångström", "Łukasz Żółkiewski", "Chloé O'Brien", "Ana \"Nani\" Souza",
                                 "Jürgen Groß",  "Fencer Number",     "Минна Ли",      "佐藤 花子"};
  Entry e;
  e.id = device + "/" + std::to_string(n);
  // Adding 10 keeps each part at two digits: n = 3725 gives 11:22:35. The seconds wrap at 50, so n
  // = 49 gives 10:10:59 but n = 50 gives 10:10:10; times do not always rise with n.
  e.at = "2026-03-14T" + std::to_string(10 + (n / 3600) % 10) + ":" + std::to_string(10 + (n / 60) % 50) + ":" +
         std::to_string(10 + n % 50) + "Z";
  switch (n % 4) {
    case 0:
      e.key = "event/" + event + "/pool/" + std::to_string(n % 12) + "/bout/" + std::to_string(n % 21);
      // Left is f100 to f279 and right f300 to f469, so the two always differ.
      e.value = json::RawJson(json::Object{{"left", fencer},
                                           {"right", "f" + std::to_string(300 + n % 170)},
                                           {"scoreLeft", static_cast<int>(n % 6)},
                                           {"scoreRight", 5},
                                           {"status", "done"},
                                           {"piste", "P" + std::to_string(1 + n % 8)}});
      break;
    case 1:
      e.key = "event/" + event + "/checkin/" + fencer;
      // For n divisible by 9, such as 9 or 45, the note holds a tab, quotes, a line feed and a
      // backslash, which JSON must escape.
      e.value = json::RawJson(json::Object{{"present", n % 5 != 0},
                                           {"by", device},
                                           {"note", n % 9 == 0 ? "late\tat the \"B\" desk\n\\ called twice" : ""}});
      break;
    case 2:
      e.key = "event/" + event + "/entrant/" + fencer;
      e.value = json::RawJson(json::Object{{"name", kNames[n % 8] + std::string(" ") + std::to_string(n % 180)},
                                           {"club", "Club " + std::to_string(n % 23)},
                                           {"nation", "FRA"},
                                           {"rank", static_cast<int>(n % 400)},
                                           {"licence", "L" + std::to_string(100000 + n)}});
      break;
    default:
      // n is odd here, so n % 6 is 1, 3 or 5 and the table is 32, 8 or 2; n = 7 gives table/32/7.
      e.key = "event/" + event + "/table/" + std::to_string(64 >> (n % 6)) + "/" + std::to_string(n % 32);
      e.value = json::RawJson(json::Object{
          {"winner", fencer}, {"score", json::Array{15, static_cast<int>(n % 15)}}, {"time", 0.5 * (n % 360)}});
      if (n % 8 == 3) e.replaces.push_back(kDevices[(n + 1) % 6] + std::string("/") + std::to_string(n - 3));
      if (n % 16 == 7) {
        for (std::size_t back : {1u, 5u, 9u})
          e.replaces.push_back(kDevices[(n - back) % 6] + std::string("/") + std::to_string(n - back));
      }
      break;
  }
  return e;
}

std::vector<Entry> realistic_entries(std::size_t first, std::size_t count) {
  std::vector<Entry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(realistic_entry(first + i));
  return out;
}

namespace {
// A line torn by a kill mid-write: a checksum, half an entry, no line feed.
constexpr std::string_view kTornTail = "0badc0de\t{\"id\":\"desk-1/torn\",\"key\":\"event/ev-foil-m/po";
}  // namespace

std::size_t write_realistic_log(const std::filesystem::path& folder, std::size_t count, bool damaged) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const Entry e = realistic_entry(i);
    if (i % 97 == 50) {
      text += write_entry_json(e) + "\n";  // an older line, without checksum
    } else {
      text += format_log_line(e);
    }
    if (i % 1009 == 1000) {
      // i = 1000 repeats entry 500 with the same id, key and value but a later time. i is at least
      // 1000 here, so i - 500 cannot wrap; a count of 1000 or less gives no repeat.
      Entry again = realistic_entry(i - 500);  // a repeated id: the replay keeps the first
      again.at = "2026-03-15T08:00:00Z";
      text += format_log_line(again);
    }
  }
  if (damaged) text += kTornTail;
  (void)write_file_atomically(folder / "log.ndjson", text, {.private_file = true});
  return text.size();
}

void restore_damaged_tail(const std::filesystem::path& folder) {
  const std::filesystem::path log = folder / "log.ndjson";
  std::FILE* f = std::fopen(log.c_str(), "r+b");
  if (!f) std::abort();
  char last = '\n';
  // In an empty file the seek fails and last stays a line feed, so the tail is added; any other
  // last byte means the log still ends in a torn line.
  if (std::fseek(f, -1, SEEK_END) == 0) last = static_cast<char>(std::fgetc(f));
  if (last == '\n') {
    // A stream open for update needs a seek between reading and writing.
    std::fseek(f, 0, SEEK_END);
    std::fwrite(kTornTail.data(), 1, kTornTail.size(), f);
  }
  std::fclose(f);
  std::error_code ec;
  std::filesystem::remove_all(folder / "quarantine", ec);
}

}  // namespace vanto::bench
