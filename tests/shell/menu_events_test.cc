/*
 * Checks what tray and menu items do, and how quitting, closing the main window and the host's
 * exit requests share one ShutdownGuard. Tests send events on the GUI loop of a fake app and
 * compare the calls and dialogs it recorded. With something active the guard asks first; otherwise
 * it shuts down at once. A dialog's answer is handled away from the GUI thread, so the helpers
 * join that work and drain the loop before a test looks at the outcome.
 */
#include "shell/menu_events.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "local_server/local_server_manager.h"
#include "shell/shell_states.h"
#include "shell/tray_actions.h"
#include "shell/window_state.h"
#include "support/fake_app.h"
#include "support/vault_fixture.h"
#include "vault/open_competition.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// The tests compare whole lists, so the order counts: the window is restored and shown before it
// gets the focus.
const Calls kFocusMain = {"unminimize_window main", "show_window main", "focus_window main"};
// Follows the warnings in the dialog text; the leading line feeds set it apart from them.
constexpr std::string_view kQuestion = "\n\nYour competition data is backed up on disk. Close vanto anyway?";

class GuardTest : public testing::VaultTest {
 protected:
  // Puts the fixture's own guard, vault and server managers into the app's services, so that a
  // test can change their state and read it back directly.
  GuardTest() {
    app_.services().shutdown = guard_;
    app_.services().vault = manager_;
    app_.services().server = lan_;
    WindowOptions o;
    o.label = "main";
    app_.create_window(o);
    // Creating the window has already recorded calls; calls_since_start() begins after them.
    from_ = app_.calls().size();
  }
  ~GuardTest() override {
    // An answer still being handled uses the app and its services, so it has to finish before the
    // members are destroyed. The drain then runs what it posted to the loop.
    join_guard_answers(app_);
    app_.drain();
  }

  // Runs f on the GUI thread, as the host runs its handlers, and lets what
  // it posted run too.
  void on_gui(const std::function<void()>& f) {
    // The cast relies on the fake app's GUI being a LoopThread, which the general interface does
    // not promise.
    static_cast<LoopThread&>(app_.gui()).run_and_wait(f);
    app_.drain();
  }
  void menu(std::string_view id) {
    on_gui([&] { handle_menu_event(app_, id); });
  }
  // True: the close stays refused.
  bool close_main() {
    bool refused = false;
    on_gui([&] {
      // The last argument is the handler under test, which decides about close requests for the
      // main window.
      refused =
          handle_window_event(app_, WindowEvent{WindowEvent::Kind::close_requested, "main"}, guard_main_window_close);
    });
    return refused;
  }
  // True: the exit is held back.
  bool exit_request(std::optional<int> code) {
    bool held = false;
    on_gui([&] { held = handle_run_event(app_, code); });
    return held;
  }
  // The user answers the open dialog (on the GUI thread, as the host does);
  // returns once the answer has run.
  void answer(bool yes) {
    bool answered = false;
    on_gui([&] { answered = app_.dialogs_.answer_message(yes); });
    // A failed ASSERT leaves just this helper, so the calling test goes on after it.
    ASSERT_TRUE(answered) << "no dialog open";
    // Join before drain: the answer's work can post to the loop until it ends, and an earlier
    // drain could miss that.
    join_guard_answers(app_);
    app_.drain();
  }

  void run_lan_server() {
    // An empty record is enough for the server to count as running and to raise the warning.
    lan_->with_state([](std::optional<RunningLocalServer>& r) { r.emplace(); });
  }
  std::size_t dialogs_shown() const { return app_.dialogs_.shown().size(); }
  // Counts log records, which shows not only that a shutdown ran but that it did not run twice.
  std::size_t shutdowns() const { return diag_records("app_stopped_cleanly").size(); }
  Calls calls_since_start() const {
    // Takes one copy first, so that both iterators belong to the same list.
    const Calls all = app_.calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(from_), all.end()};
  }

  testing::FakeApp app_;
  std::shared_ptr<ShutdownGuard> guard_ = std::make_shared<ShutdownGuard>();
  std::shared_ptr<LocalServerManager> lan_ = std::make_shared<LocalServerManager>();
  std::size_t from_ = 0;
};

using MenuEvents = GuardTest;
using QuitGuard = GuardTest;
using CloseGuard = GuardTest;

TEST_F(MenuEvents, PageActionsBringTheAppForwardThenTellMain) {
  const struct {
    std::string_view id;
    std::optional<std::string> payload;
  } cases[] = {
      {"tray-show", std::nullopt},
      {"menu-settings", "\"settings\""},
      {"menu-open-stripview", "\"open-stripview\""},
      {"menu-check-updates", "\"check-updates\""},
      {"menu-export-diagnostics", "\"export-diagnostics\""},
  };
  for (const auto& c : cases) {
    const std::size_t before = app_.calls().size();
    menu(c.id);
    const Calls all = app_.calls();
    Calls expected = kFocusMain;
    // The payload is JSON text, hence the quotes inside the string. "tray-show" has none and stops
    // after the focus.
    if (c.payload) expected.push_back("emit_to main desktop-menu-action " + *c.payload);
    EXPECT_EQ(Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected) << c.id;
  }
  EXPECT_EQ(dialogs_shown(), 0u);
}

TEST_F(MenuEvents, OtherIdsDoNothing) {
  // With nothing active a quit would shut down at once, so a mistaken match shows.
  for (std::string_view id : {"tray-status", "", "Tray-Quit", "tray-quit ", "menu-settings-x", "quit"}) menu(id);
  EXPECT_TRUE(calls_since_start().empty()) << calls_since_start().front();
  EXPECT_EQ(dialogs_shown(), 0u);
  EXPECT_FALSE(guard_->shutdown_started);
}

TEST_F(QuitGuard, NothingActiveShutsDownAndExitsWithZero) {
  menu("tray-quit");
  EXPECT_EQ(dialogs_shown(), 0u);
  EXPECT_EQ(shutdowns(), 1u);
  // The confirmation is what lets the exit request caused by request_exit pass without a second
  // shutdown.
  EXPECT_TRUE(guard_->exit_confirmed);
  EXPECT_EQ(calls_since_start(), Calls{"request_exit 0"});

  // The host's exit-requested event for that request passes.
  EXPECT_FALSE(exit_request(0));
  EXPECT_EQ(shutdowns(), 1u);
}

TEST_F(QuitGuard, AsksWithEveryWarningAfterBringingTheAppForward) {
  run_lan_server();
  manager_->set_unsynced_count("c1", 2);
  menu("tray-quit");

  EXPECT_EQ(calls_since_start(), kFocusMain);
  const auto shown = app_.dialogs_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "message");
  const MessageDialog& d = shown[0].message;
  EXPECT_EQ(d.title, "Competition active");
  // The warnings are joined by a space, the server first and then the unsynced count, and the
  // question closes the text.
  EXPECT_EQ(d.text, "Local server is running. 2 entries have not yet synced to vanto." + std::string(kQuestion));
  EXPECT_TRUE(d.warning);
  EXPECT_EQ(d.ok_label, "Close anyway");
  EXPECT_EQ(d.cancel_label, "Keep running");
  EXPECT_TRUE(guard_->prompt_open);
  EXPECT_FALSE(guard_->shutdown_started);
}

TEST_F(QuitGuard, OneDialogAtATimeAcrossQuitCloseAndExit) {
  manager_->set_unsynced_count("c1", 1);
  menu("tray-quit");
  // The first quit left prompt_open set. The second quit, the close and the exit all find it: they
  // add no dialog, and the last two are still refused.
  menu("tray-quit");
  EXPECT_TRUE(close_main()) << "the close stays refused while the dialog is open";
  EXPECT_TRUE(exit_request(std::nullopt)) << "the exit stays held while the dialog is open";
  EXPECT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(app_.dialogs_.open_messages(), 1u);
  EXPECT_FALSE(guard_->shutdown_started);
  EXPECT_TRUE(app_.has_window("main"));
}

TEST_F(QuitGuard, KeepRunningChangesNothingAndTheNextQuitAsksAgain) {
  manager_->set_unsynced_count("c1", 1);
  menu("tray-quit");
  answer(false);
  EXPECT_FALSE(guard_->prompt_open);
  EXPECT_FALSE(guard_->exit_confirmed);
  EXPECT_FALSE(guard_->shutdown_started);
  menu("tray-quit");
  EXPECT_EQ(dialogs_shown(), 2u);
  const Calls calls = calls_since_start();
  // Both quits also record focus calls, so the check counts exit requests instead of expecting an
  // empty list.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "request_exit 0"), 0);
}

TEST_F(QuitGuard, CloseAnywayShutsDownThenRequestsTheExit) {
  // The shutdown saves the window bounds through the GUI loop, which must
  // keep running while the answer is handled.
  app_.services().window_state = load_window_state(data());
  manager_->set_unsynced_count("c1", 1);
  menu("tray-quit");
  // Rules out an earlier file, so the one found after the answer must come from the shutdown.
  ASSERT_FALSE(fs::exists(data() / kWindowStateFile));
  answer(true);
  EXPECT_TRUE(fs::exists(data() / kWindowStateFile));
  EXPECT_TRUE(guard_->exit_confirmed);
  EXPECT_FALSE(guard_->prompt_open);
  EXPECT_EQ(shutdowns(), 1u);
  const Calls calls = calls_since_start();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "request_exit 0");

  EXPECT_FALSE(exit_request(0));
  EXPECT_FALSE(exit_request(std::nullopt)) << "confirmed: no second question";
  EXPECT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(shutdowns(), 1u);
}

TEST_F(QuitGuard, AnExitRequestWithACodeAlwaysPasses) {
  manager_->set_unsynced_count("c1", 1);
  // A code marks a decided exit, so unsynced entries raise no question. The shutdown still runs,
  // but exit_confirmed stays false because nobody was asked.
  EXPECT_FALSE(exit_request(kRestartExitCode));
  EXPECT_EQ(dialogs_shown(), 0u);
  EXPECT_EQ(shutdowns(), 1u);
  EXPECT_FALSE(guard_->exit_confirmed);
}

TEST_F(QuitGuard, AnExitRequestWithoutACodeAsksWithoutBringingTheAppForward) {
  manager_->set_unsynced_count("c1", 3);
  EXPECT_TRUE(exit_request(std::nullopt));
  // The host asked, not a menu item, so no window is brought forward; after the answer the exit
  // request is therefore the sole call recorded.
  EXPECT_TRUE(calls_since_start().empty());
  ASSERT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(app_.dialogs_.shown()[0].message.text, "3 entries have not yet synced to vanto." + std::string(kQuestion));
  EXPECT_FALSE(guard_->shutdown_started);

  answer(true);
  EXPECT_EQ(shutdowns(), 1u);
  EXPECT_EQ(calls_since_start(), Calls{"request_exit 0"});
}

TEST_F(QuitGuard, AnExitRequestWithNothingActivePassesWithoutConfirming) {
  EXPECT_FALSE(exit_request(std::nullopt));
  EXPECT_EQ(dialogs_shown(), 0u);
  EXPECT_EQ(shutdowns(), 1u);
  // The exit is already under way and just passes, unlike a quit from the tray, which has to
  // request one and confirms it first.
  EXPECT_FALSE(guard_->exit_confirmed);
}

TEST_F(CloseGuard, WarningsKeepTheWindowOpenAndKeepRunningAsksAgainNextTime) {
  run_lan_server();
  EXPECT_TRUE(close_main());
  ASSERT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(app_.dialogs_.shown()[0].message.text, "Local server is running." + std::string(kQuestion));
  EXPECT_TRUE(app_.has_window("main"));

  answer(false);
  EXPECT_TRUE(app_.has_window("main"));
  // Refusing the close must leave the server as it was; the second close then finds the same
  // warning and asks again.
  EXPECT_TRUE(lan_->is_running());
  EXPECT_FALSE(guard_->shutdown_started);
  EXPECT_FALSE(guard_->exit_confirmed);

  EXPECT_TRUE(close_main());
  EXPECT_EQ(dialogs_shown(), 2u);
}

TEST_F(CloseGuard, CloseAnywayShutsDownOnceClosesTheWindowAndLetsTheExitPass) {
  run_lan_server();
  EXPECT_TRUE(close_main());
  answer(true);
  EXPECT_EQ(shutdowns(), 1u);
  // The shutdown stops the server, so the warning's cause is gone as well, and the window is
  // closed by the app rather than by the refused request.
  EXPECT_FALSE(lan_->is_running());
  EXPECT_FALSE(app_.has_window("main"));
  const Calls calls = calls_since_start();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close_window main"), 1);

  // The close request the closing causes, and the exit request after it.
  EXPECT_FALSE(close_main());
  EXPECT_FALSE(exit_request(std::nullopt));
  EXPECT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(shutdowns(), 1u);
}

TEST_F(CloseGuard, NothingActiveShutsDownAndLetsTheWindowClose) {
  EXPECT_FALSE(close_main());
  EXPECT_EQ(dialogs_shown(), 0u);
  EXPECT_EQ(shutdowns(), 1u);
}

class TrayActionsTest : public GuardTest {
 protected:
  // Waits for the backup's report to the page; the calls made up to it.
  Calls wait_for_backup_done() {
    // The report goes to the page after the backup, so once it is seen the snapshot files can be
    // counted without further waiting.
    const std::string done = "emit_to main desktop-menu-action \"backup-done\"";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // The report reaches the app through the GUI loop, so each turn drains the loop before
      // looking. After 10 seconds the wait records a failure and returns, so a lost report cannot
      // hang the run.
      app_.drain();
      const Calls calls = calls_since_start();
      if (std::find(calls.begin(), calls.end(), done) != calls.end()) return calls;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no backup-done";
        return calls;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Opens a vault and appends entries d/1, d/2 and so on; 0 entries skips the append. It ends with
  // the vault marked as unchanged, so a snapshot taken later shows that a manual backup does not
  // depend on new entries. The lock goes when the helper returns, before the backup needs the
  // vault.
  void open_with_entries(std::string_view id, int entries) {
    auto v = open_competition_vault(*manager_, id);
    ASSERT_TRUE(v) << v.error();
    auto c = (*v)->lock();
    std::vector<Entry> batch;
    for (int i = 0; i < entries; ++i) {
      batch.push_back(Entry{"d/" + std::to_string(i + 1), "k", json::RawJson(json::Value(i)), {}, "t"});
    }
    if (!batch.empty()) {
      ASSERT_TRUE(append_entries(*c, std::move(batch)));
    }
    c->dirty = false;  // as after an earlier snapshot
  }

  std::vector<std::string> manual_snapshots(std::string_view id) const {
    std::vector<std::string> out;
    // A competition without a snapshot folder gives an empty list. The filter on the name's ending
    // keeps snapshots taken for other reasons out of the count.
    if (!fs::exists(vault() / id / "snapshots")) return out;
    for (auto& n : testing::list_names(vault() / id / "snapshots")) {
      if (n.ends_with("-manual.vanto")) out.push_back(n);
    }
    return out;
  }
};

TEST_F(TrayActionsTest, BackupNowWithNoOpenCompetitionStillReportsDone) {
  menu("menu-backup-now");
  // The full list is compared, so a focus call would fail the test too.
  EXPECT_EQ(wait_for_backup_done(), Calls{"emit_to main desktop-menu-action \"backup-done\""})
      << "no window is brought forward";
}

TEST_F(TrayActionsTest, BackupNowSnapshotsEveryOpenCompetitionBeforeReporting) {
  open_with_entries("c1", 2);
  open_with_entries("c2", 0);
  menu("menu-backup-now");
  wait_for_backup_done();
  EXPECT_EQ(manual_snapshots("c1").size(), 1u);
  EXPECT_EQ(manual_snapshots("c2").size(), 1u) << "also without new entries";
}

TEST_F(TrayActionsTest, OnlyALeftClickOnReleaseBringsTheAppForward) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  // One click brings a press and a release, so acting on the release alone focuses the window once
  // per click. The other buttons and pointer moves must record no calls.
  const struct {
    TrayIconEvent event;
    bool focuses;
  } cases[] = {
      {{K::release, B::left}, true},   {{K::press, B::left}, false},     {{K::double_click, B::left}, false},
      {{K::release, B::right}, false}, {{K::release, B::middle}, false}, {{K::enter, B::left}, false},
      {{K::move, B::left}, false},     {{K::leave, B::left}, false},
  };
  for (const auto& c : cases) {
    const std::size_t before = app_.calls().size();
    on_gui([&] { handle_tray_icon_click(app_, c.event); });
    const Calls all = app_.calls();
    EXPECT_EQ(Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.focuses ? kFocusMain : Calls{})
        << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button);
  }
}

}  // namespace
}  // namespace vanto
