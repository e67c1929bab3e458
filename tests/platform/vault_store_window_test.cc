// The page's entry store in the program's own window (WebKitGTK), over the
// real command bridge, dispatcher and vault: browser entries move into the
// vault once, appends keep the first entry of an id, renames reach the log.
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "common/json/writer.h"
#include "common/runtime.h"
#include "config/permissions.h"
#include "platform/webview_host.h"
#include "shell/command_binding.h"
#include "shell/dispatcher.h"
#include "shell/program_services.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

// The checks look for this id in the database names, in the notice and as the folder name in the
// vault, so the page script has to work on the same competition.
constexpr char kCompetition[] = "0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b";

// A file that cannot be opened gives an empty string, not an error. A missing log therefore shows
// up as a failed search for an expected entry.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the page script against services built on a temporary folder. Commands go through the
// program's grants and dispatcher, and the page's findings come back through "report" into
// reports_, where wait_for() picks them up.
class VaultStoreWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  VaultStoreWindowTest() {
    WebviewHost::Handlers h;
    // The script is read from disk and wrapped in a bare page when the window asks for it. It is
    // inline, and the response carries no policy header that would block it.
    h.serve = [this](std::string_view path) -> SchemeResponse {
      if (path != "/store.html") return {404, "not found", "text/plain", {}};
      return {200,
              "<!doctype html><meta charset=\"utf-8\"><script>" + read_text(VANTO_VAULT_STORE_PAGE) + "</script>",
              "text/html",
              {}};
    };
    h.is_command = [](std::string_view key) { return key == "report" || command_table().contains(key); };
    // Only "report" skips the program's grants. The store's own commands have to be granted to the
    // window that calls them.
    h.check_grant = [](std::string_view key, std::string_view window, bool local) -> std::expected<void, std::string> {
      if (key == "report") return {};
      return check_command_grant(key, window, local);
    };
    h.invoke = [this](HostCall call) {
      if (call.command == "report") {
        auto v = json::parse(call.args_json());
        if (v && v->is_object()) {
          for (const auto& m : v->as_object()) reports_[std::string(m.key())] = m.value();
        }
        call.resolve(std::string("null"));
        return;
      }
      // Kept as a local so the call can still be answered with an error when the dispatcher knows
      // no such command.
      auto resolve = call.resolve;
      if (!dispatch_invoke(*env_, CommandCall{call.command, call.args_json(), call.window, resolve})) {
        resolve(std::unexpected(command_not_found(call.command)));
      }
    };
    h.app_version = [] { return std::string("9.9.9"); };
    host_ = std::make_unique<WebviewHost>(std::move(h));
    // Takes the host's GUI thread and dialogs, so the host must be built first.
    env_ = std::make_unique<CommandEnv>(CommandEnv{runtime_, host_->gui(), host_->dialogs(), services_});
  }

  // Gives null on a time-out. The pointer leads into the map and stays valid while other reports
  // are added, but a second report under the same key changes the value behind it.
  const json::Value* wait_for(const std::string& key, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!reports_.contains(key) && std::chrono::steady_clock::now() < until) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto it = reports_.find(key);
    return it == reports_.end() ? nullptr : &it->second;
  }

  // Declared before services_, which is built from its path and destroyed before it.
  testing::TempDir data_;
  Runtime runtime_{2, 2};
  ProgramServices services_ = build_program_services(data_.path(), /*recovered_from_crash=*/false);
  std::unique_ptr<WebviewHost> host_;
  std::unique_ptr<CommandEnv> env_;
  std::map<std::string, json::Value> reports_;
};

TEST_F(VaultStoreWindowTest, BrowserEntriesMoveIntoTheVaultAndAppendsKeepTheFirstEntry) {
  WindowOptions o;
  // The label is passed to check_command_grant as the window, so it has a part in which commands
  // the page may call.
  o.label = "main";
  o.url = "/store.html";
  o.title = "test";
  o.width = 400;
  o.height = 300;
  ASSERT_TRUE(host_->create_window(o));
  const json::Value* r = wait_for("store");
  ASSERT_NE(r, nullptr) << "the page never reported";
  const std::string text = json::to_compact(*r);
  // The page sends its result and its failure under the same key, so an "error" member is ruled
  // out before the other members are read.
  ASSERT_EQ(r->find("error"), nullptr) << text;

  // The three browser entries, now read from the vault; the database is gone.
  ASSERT_TRUE(r->find("indexedDB")->as_bool()) << text;
  EXPECT_EQ(json::to_compact(*r->find("first")), R"(["local.aa/000001","local.aa/000002","x.bb/000001"])");
  ASSERT_NE(r->find("databasesAfterMove"), nullptr) << text;
  // A database named after the competition would still show its id in this list.
  EXPECT_EQ(json::to_compact(*r->find("databasesAfterMove")).find(kCompetition), std::string::npos) << text;
  EXPECT_NE(json::to_compact(*r->find("afterAdd")).find(R"(["local.aa/000002","b"])"), std::string::npos) << text;
  // Compared whole, so a second notice would fail the check as well.
  EXPECT_EQ(json::to_compact(*r->find("notices")), std::string("[\"") + kCompetition + ":sync:2\"]");
  const std::string renamed = json::to_compact(*r->find("renamed"));
  EXPECT_NE(renamed.find("acc.aa/000003"), std::string::npos) << renamed;
  // Searching for the bare prefix catches any entry left under the old name, whatever its number.
  EXPECT_EQ(renamed.find("local.aa/"), std::string::npos) << renamed;

  // The vault's own log on disk holds the renamed entries.
  const std::string log = read_text(data_.path() / "vault" / kCompetition / "log.ndjson");
  // With its quotes the search matches a complete JSON string, not part of a longer id.
  EXPECT_NE(log.find("\"acc.aa/000003\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"changed\""), std::string::npos) << log;
}

}  // namespace
}  // namespace vanto
