#include "support/realistic_log.h"

#include <string>

#include "common/atomic_write.h"
#include "vault/entry_log.h"

namespace vanto::bench {

Entry realistic_entry(std::size_t n) {
  static const char* kDevices[] = {"desk-1", "desk-2", "ref-ab12", "ref-cd34", "ref-ef56", "captain-7"};
  static const char* kEvents[] = {"ev-foil-m", "ev-epee-w", "ev-sabre-m"};
  const std::string device = kDevices[n % 6];
  const std::string event = kEvents[(n / 7) % 3];
  const std::string fencer = "f" + std::to_string(100 + n % 180);
  Entry e;
  e.id = device + "/" + std::to_string(n);
  e.at = "2026-03-14T" + std::to_string(10 + (n / 3600) % 10) + ":" + std::to_string(10 + (n / 60) % 50) + ":" +
         std::to_string(10 + n % 50) + "Z";
  switch (n % 4) {
    case 0:
      e.key = "event/" + event + "/pool/" + std::to_string(n % 12) + "/bout/" + std::to_string(n % 21);
      e.value = json::RawJson(json::Object{{"left", fencer},
                             {"right", "f" + std::to_string(300 + n % 170)},
                             {"scoreLeft", static_cast<int>(n % 6)},
                             {"scoreRight", 5},
                             {"status", "done"},
                             {"piste", "P" + std::to_string(1 + n % 8)}});
      break;
    case 1:
      e.key = "event/" + event + "/checkin/" + fencer;
      e.value = json::RawJson(json::Object{{"present", n % 5 != 0}, {"by", device}, {"note", n % 9 == 0 ? "late" : ""}});
      break;
    case 2:
      e.key = "event/" + event + "/entrant/" + fencer;
      e.value = json::RawJson(json::Object{{"name", "Fencer Number " + std::to_string(n % 180)},
                             {"club", "Club " + std::to_string(n % 23)},
                             {"nation", "FRA"},
                             {"rank", static_cast<int>(n % 400)},
                             {"licence", "L" + std::to_string(100000 + n)}});
      break;
    default:
      e.key = "event/" + event + "/table/" + std::to_string(64 >> (n % 6)) + "/" + std::to_string(n % 32);
      e.value = json::RawJson(json::Object{{"winner", fencer}, {"score", json::Array{15, static_cast<int>(n % 15)}}, {"time", 0.5 * (n % 360)}});
      if (n % 8 == 3) e.replaces.push_back(kDevices[(n + 1) % 6] + std::string("/") + std::to_string(n - 3));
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

std::size_t write_realistic_log(const std::filesystem::path& folder, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += format_log_line(realistic_entry(i));
  (void)write_file_atomically(folder / "log.ndjson", text, {.private_file = true});
  return text.size();
}

}  // namespace vanto::bench
