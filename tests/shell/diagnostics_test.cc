/*
 * Checks the text of the diagnostics document and the command that saves it to a chosen file.
 * build() calls the builder directly, while export_diagnostics() runs the whole command as a task
 * with the dialog's answer queued beforehand. Both read the same managers, so a test first puts
 * state into them and then looks for it in the JSON. Key order and layout are checked on the raw
 * text, values on the parsed document. The expected times are constants, so the tests depend on a
 * fixed clock.
 */
#include "shell/diagnostics.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/json/document.h"
#include "support/vault_fixture.h"
#include "vault/commands/command_test.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

using testing::outcome;
using testing::run_task;
using testing::throwing_write;

// The member names of the object at `path` ("" for the root), in the order
// the text writes them.
std::vector<std::string> keys_in_text(std::string_view text, std::string_view member = "") {
  json::Document doc;
  EXPECT_TRUE(doc.parse(text));
  json::Node n = doc.root();
  // If no member has this name, n stays at the root and the root's own keys come back, so a
  // misspelt name shows up as a wrong list rather than an empty one.
  if (!member.empty()) {
    n.for_each_member([&](std::string_view k, json::Node v, std::uint32_t) {
      if (k == member) n = v;
      return true;
    });
  }
  std::vector<std::string> keys;
  n.for_each_member([&](std::string_view k, json::Node, std::uint32_t) {
    keys.emplace_back(k);
    return true;
  });
  return keys;
}

// Both ends are included, so 751 to 1000 gives 250 lines. The ending is part of each string, which
// lets one helper make both the raw log text (with a line ending) and the expected result (with
// "").
std::vector<std::string> numbered_lines(int from, int to, std::string_view end) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("line " + std::to_string(i) + std::string(end));
  return out;
}

// Adds no separator: the lines must already carry their endings.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

TEST(VaultCommandsDiagnosticsLines, RecentLines) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // A line feed ends a line, and a CR goes only when a line feed follows it, so the last "c\r"
  // keeps its CR. The limit is 250 lines: of 1000 the first one kept is 1000 - 250 + 1 = 751,
  // while ten lines come back whole.
  const Case cases[] = {
      {"empty", "", {}},
      {"final line feed gives no empty line", "a\nb\n", {"a", "b"}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"CR LF loses the CR", "a\r\nb\r\n", {"a", "b"}},
      {"a CR elsewhere stays", "a\rb\nc\r", {"a\rb", "c\r"}},
      {"empty lines are lines", "\n\nx\n", {"", "", "x"}},
      {"ten lines", joined(numbered_lines(1, 10, "\n")), numbered_lines(1, 10, "")},
      {"the last 250 of 1000", joined(numbered_lines(1, 1000, "\r\n")), numbered_lines(751, 1000, "")},
  };
  for (const Case& c : cases) EXPECT_EQ(recent_log_lines(c.text), c.lines) << c.what;
}

class VaultCommandsDiagnostics : public testing::VaultTest {
 protected:
  // Keeps the raw text in last_text_ because the tests on key order and indentation need it as
  // written. A failed build is recorded as a test failure and the text becomes "{}".
  json::Value build(const json::Value& brq2 = json::Object{}, bool running = false) {
    auto text = build_diagnostics(*manager_, cyrano_, brq2, running);
    EXPECT_TRUE(text) << text.error();
    last_text_ = text.value_or("{}");
    auto v = json::parse(last_text_);
    EXPECT_TRUE(v);
    return v.value_or(json::Value());
  }
  // Blocks until the task has its result, so the dialog's answer must be queued before the call.
  // With nothing queued the dialog counts as cancelled.
  CommandResult export_diagnostics() {
    return run_task(rt_, vault_export_diagnostics(rt_, gui_, dialogs_, manager_, cyrano_shared_, brq2_, server_));
  }
  fs::path log_file() const { return data() / "logs/desktop.jsonl"; }

  Runtime rt_{2, 2};
  LoopThread gui_;
  ScriptedDialogs dialogs_;
  std::shared_ptr<CyranoManager> cyrano_shared_ = std::make_shared<CyranoManager>();
  // A reference to the object cyrano_shared_ owns, so it must stay declared after it. The builder
  // takes the manager by reference, the export command by shared pointer.
  CyranoManager& cyrano_ = *cyrano_shared_;
  std::shared_ptr<Brq2Manager> brq2_ = std::make_shared<Brq2Manager>();
  std::shared_ptr<LocalServerManager> server_ = std::make_shared<LocalServerManager>();
  std::string last_text_;
};

TEST_F(VaultCommandsDiagnostics, DocumentMembersAreInKeyOrder) {
  auto c1 = open_competition_vault(*manager_, "c1");
  ASSERT_TRUE(c1);
  {
    // The block ends the lock before the snapshot and the build, which work on the same vault. The
    // numbers set here return in the competition row below: 2 entries, 1 pending operation, 4
    // quarantined lines.
    auto c = (*c1)->lock();
    ASSERT_TRUE(append_entries(*c, {Entry{"d/1", "k", json::RawJson(json::Value(1)), {}, "t"},
                                    Entry{"d/2", "k", json::RawJson(json::Value(2)), {}, "t"}}));
    c->meta.pendingMetaOps.push_back(PendingMetaOp{"op1", "add_event", json::Object{}});
    c->quarantinedLines = 4;
  }
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "manual"));

  const json::Value doc = build(json::Object{{"mode", "broker"}}, true);
  EXPECT_EQ(
      keys_in_text(last_text_),
      (std::vector<std::string>{"addresses", "appVersion", "arch", "brq2", "competitions", "cyrano", "generatedAt",
                                "localServerRunning", "logs", "mirror", "os", "recoveredFromCrash", "tournamentLock"}));
  EXPECT_EQ(keys_in_text(last_text_, "cyrano"),
            (std::vector<std::string>{"addresses", "knownPistes", "lastError", "listening", "packetsReceived", "port",
                                      "problem", "sendProblem"}));
  EXPECT_EQ(keys_in_text(last_text_, "mirror"),
            (std::vector<std::string>{"configured", "error", "lastMirroredAt", "ok", "path"}));
  EXPECT_EQ(keys_in_text(last_text_, "logs"), (std::vector<std::string>{"logDir", "recentLines"}));
  EXPECT_TRUE(last_text_.starts_with("{\n  \"addresses\": ")) << "pretty, two-space indent";
  EXPECT_FALSE(last_text_.ends_with("\n"));

  EXPECT_EQ(*doc.find("appVersion"), json::Value("0.1.0"));
  EXPECT_EQ(*doc.find("arch"), json::Value("x86_64"));
  EXPECT_EQ(*doc.find("os"), json::Value("linux"));
  EXPECT_EQ(*doc.find("generatedAt"), json::Value("2026-03-14T09:26:53Z"));
  EXPECT_EQ(*doc.find("localServerRunning"), json::Value(true));
  EXPECT_EQ(*doc.find("brq2"), (json::Value(json::Object{{"mode", "broker"}})));
  EXPECT_EQ(*doc.find("cyrano")->find("port"), json::Value(50100));
  // Compared with a fresh listing, not with constants, because the addresses depend on the machine
  // that runs the test.
  EXPECT_EQ(*doc.find("addresses"), lan_addresses_to_value(list_lan_addresses()));

  const json::Array& rows = doc.find("competitions")->as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (json::Value(json::Object{{"competitionId", "c1"},
                                               {"deadLetterMetaOps", 0},
                                               {"entries", 2},
                                               {"lastSnapshotAt", "2026-03-14T09:26:53Z"},
                                               {"pendingMetaOps", 1},
                                               {"quarantinedLines", 4},
                                               {"recoveredFromBackup", false},
                                               {"snapshots", 1}})));
}

TEST_F(VaultCommandsDiagnostics, WithNothingOpenEveryMemberIsStillThere) {
  const json::Value doc = build();
  EXPECT_EQ(*doc.find("competitions"), json::Value(json::Array{}));
  // Values that do not exist yet are written as null, not left out, so a reader can count on the
  // same keys in either state.
  EXPECT_EQ(
      *doc.find("mirror"),
      (json::Value(json::Object{
          {"configured", false}, {"error", nullptr}, {"lastMirroredAt", nullptr}, {"ok", false}, {"path", nullptr}})));
  EXPECT_EQ(*doc.find("recoveredFromCrash"), json::Value(false));
  EXPECT_EQ(*doc.find("tournamentLock"), json::Value(false));
  EXPECT_EQ(*doc.find("localServerRunning"), json::Value(false));
  EXPECT_EQ(doc.find("competitions")->as_array().size(), 0u);
}

TEST_F(VaultCommandsDiagnostics, RecentLinesComeFromTheCurrentLogFileOnly) {
  // Mixed line endings and a last line without one still give three clean lines. The rotated file
  // beside it must add nothing.
  write_all(log_file(), "one\r\ntwo\nthree");
  write_all(data() / "logs/desktop.1.jsonl", "rotated\n");
  json::Value logs = *build().find("logs");
  EXPECT_EQ(*logs.find("logDir"), json::Value((data() / "logs").string()));
  EXPECT_EQ(*logs.find("recentLines"), (json::Value(json::Array{"one", "two", "three"})));

  // The byte 0xff cannot occur in UTF-8. One bad line costs the whole text: the valid "fine"
  // before it is dropped too.
  write_all(log_file(), "fine\n\xff\xfe broken\n");
  logs = *build().find("logs");
  EXPECT_EQ(*logs.find("recentLines"), json::Value(json::Array{})) << "invalid UTF-8 gives no lines, not an error";

  fs::remove(log_file());
  EXPECT_EQ(*build().find("logs")->find("recentLines"), json::Value(json::Array{}));

  // Without a log set up there is no folder to name, yet both members stay in the document.
  reset_diag_log_for_testing();
  logs = *build().find("logs");
  EXPECT_EQ(*logs.find("logDir"), json::Value(""));
  EXPECT_EQ(*logs.find("recentLines"), json::Value(json::Array{}));
}

TEST_F(VaultCommandsDiagnostics, ExportOffersATimedNameAndWritesTheChosenFile) {
  // No answer is queued, so this is the cancelled case: it is a normal result with a null path,
  // not an error.
  EXPECT_EQ(export_diagnostics(), R"({"saved":false,"path":null})");
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].kind, "save");
  // The time in the name has hyphens where the document has colons (09:26:53 becomes 09-26-53),
  // since some file systems refuse colons in names.
  EXPECT_EQ(dialogs_.shown()[0].default_name, "vanto-diagnostics-2026-03-14T09-26-53Z.json");
  EXPECT_EQ(dialogs_.shown()[0].filter.name, "Diagnostics JSON");
  EXPECT_EQ(dialogs_.shown()[0].filter.extensions, std::vector<std::string>{"json"});

  const fs::path file = data() / "diag.json";
  // An existing file makes the export a replacement, so the check for ".bak" below shows that the
  // old content leaves no backup copy.
  write_all(file, "old");
  server_->with_state([](std::optional<RunningLocalServer>& r) { r.emplace(); });
  brq2_->with_state([](Brq2State& s) {
    s.status.mode = "client";
    // Made-up values that a listing of the machine's own addresses would not give, so finding them
    // in the document shows where they came from.
    s.status.addresses = {{"cable", "eth9", "10.9.9.9"}};
  });
  dialogs_.queue(file.string());
  EXPECT_EQ(export_diagnostics(), R"({"saved":true,"path":")" + file.string() + R"("})");
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
  auto doc = json::parse(read_all(file));
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find("localServerRunning"), json::Value(true));
  EXPECT_EQ(*doc->find("brq2")->find("addresses"), lan_addresses_to_value({{"cable", "eth9", "10.9.9.9"}}))
      << "client mode shows the stored addresses";
  EXPECT_EQ(keys_in_text(read_all(file), "brq2"),
            (std::vector<std::string>{"addresses", "clientCount", "clients", "host", "mdnsHost", "mode", "port",
                                      "problem", "state"}));
}

TEST_F(VaultCommandsDiagnostics, ExportErrors) {
  dialogs_.queue("https://example.invalid/x");
  EXPECT_EQ(outcome(export_diagnostics()),
            "error: Could not resolve diagnostics path: not a local file "
            "path: https://example.invalid/x");

  // A regular file stands where the path needs a folder, so the write itself fails and the
  // system's reason ends up in the message.
  write_all(data() / "plain-file", "x");
  dialogs_.queue((data() / "plain-file/diag.json").string());
  EXPECT_EQ(outcome(export_diagnostics()), "error: Could not write diagnostics file: Not a directory");

  // A snapshot without its index row makes the build rewrite index.json.
  ASSERT_TRUE(write_snapshot(*manager_, "c1", "manual"));
  fs::remove(vault() / "c1/snapshots/index.json");
  // The hook is global, so it is set just around the export and taken out before the check; left
  // in place it would break later writes as well. No dialog answer is queued, and an error still
  // comes instead of a cancelled result: the build runs before the dialog's answer counts.
  fileio::set_write_hook_for_testing(&throwing_write);
  const CommandResult build_failed = export_diagnostics();
  fileio::set_write_hook_for_testing(nullptr);
  EXPECT_EQ(outcome(build_failed), "error: Diagnostics build task failed: disk on fire");

  dialogs_.queue((data() / "diag.json").string());
  build();  // makes the index whole again
  // With the index already repaired, this export's build has nothing to rewrite, so the first
  // write to hit the hook is the saved file. That is what separates this message from the build
  // error above. An exception thrown inside either task comes back as an error result.
  fileio::set_write_hook_for_testing(&throwing_write);
  const CommandResult save_failed = export_diagnostics();
  fileio::set_write_hook_for_testing(nullptr);
  EXPECT_EQ(outcome(save_failed), "error: Diagnostics save task failed: disk on fire");
}

}  // namespace
}  // namespace vanto
