/*
 * Installs updates from a real HTTPS server into a program file in the test's data folder and
 * checks what is left behind. A test serves a package and a signed manifest that offers it, then
 * starts the install command or the start-up task on the fake app's runtime. Success shows as a
 * recorded "restart" call, with the program replaced and the app's lock files gone; a refusal
 * shows as an answer, with everything still in place. The server, certificates and signing key are
 * shared by the suite, while the app, program file and installation are new for each test.
 */
#include "shell/update_install.h"

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/minisign_signer.h"
#include "shell/shell_states.h"
#include "shell/single_instance.h"
#include "shell/tls_test_server.h"
#include "shell/update_checks.h"
#include "shell/window_state.h"
#include "support/fake_app.h"
#include "support/vault_fixture.h"
#include "vault/open_competition.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::base64;
using testing::read_all;
using testing::SigningKey;
using testing::write_all;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";
// 65536 bytes, the number the error text for an oversized package must name.
constexpr std::size_t kPackageCap = 64 * 1024;
// The second value limits the package download: the stalled-server case lowers it to 300 ms to get
// its timeout.
const InstallTimings kQuick{5s, 5s};

// A loopback HTTPS server shared by the suite, with the update's signing
// key; each test installs into a program file of its own data folder.
class UpdateInstall : public testing::VaultTest {
 protected:
  // The order counts: the server loads the certificates, and both live in the folder. Making them
  // runs several programs, so it is done once per suite.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    certs_ = new testing::TestCertificates(dir_->path());
    server_ = new testing::TlsServer(dir_->path(), *certs_);
    key_ = new SigningKey(SigningKey::make());
  }
  // Goes in reverse, so that the server process is stopped before the folder it serves is removed.
  static void TearDownTestSuite() {
    delete key_;
    delete server_;
    delete certs_;
    delete dir_;
  }

  // Sets up an app that looks as if it were running version 0.1.321: an old program on disk, an
  // updater and an installer that both trust the test CA, and the two files a running app leaves
  // in its data folder.
  UpdateInstall() {
    app_.services().vault = manager_;
    app_.services().updater =
        std::make_shared<HttpsUpdater>(HttpsUpdaterSettings{server_->url("/latest.json"), "0.1.321", certs_->ca()});
    fs::create_directories(target_.parent_path());
    write_all(target_, kOldProgram);
    fs::permissions(target_, fs::perms(0755));
    installation_ = std::make_shared<UpdateInstallation>(package_installer(
        PackageInstallerSettings{key_->public_key_setting(), target_, "0.1.321", certs_->ca(), kPackageCap}));
    write_all(data() / "running.lock", R"({"pid":1})");
    auto single = acquire_single_instance(data(), [] {});
    // A failed claim leaves the service unset without a word here, because a constructor cannot
    // use ASSERT; SetUp catches it by looking for instance.json.
    if (single && std::holds_alternative<InstanceGuard>(*single)) {
      app_.services().single_instance =
          std::make_shared<SingleInstanceGuard>(std::move(std::get<InstanceGuard>(*single)));
    }
  }
  // Drains while the members still exist, since they are destroyed right after this body.
  ~UpdateInstall() override { app_.drain(); }

  void SetUp() override {
    ASSERT_NE(server_->port(), 0) << "the test server did not start";
    ASSERT_TRUE(fs::exists(data() / "instance.json"));
  }

  // Offers version 0.2.0 with the package at `path` and that signature.
  void offer(std::string_view path, const std::string& signature_text, std::string version = "0.2.0") {
    // A full address is taken as it is, which lets a case offer a plain http URL; anything else is
    // a path on the shared server.
    const std::string url = path.starts_with("http") ? std::string(path) : server_->url(path);
    // Replaces the one manifest, so the latest offer counts. The manifest carries the signature's
    // whole text in base64.
    server_->serve("latest.json", R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" + url +
                                      R"(","signature":")" + base64(signature_text) + R"("}}})");
  }
  // Serves `program` signed with the suite's key and offers it.
  void publish(std::string_view name, const std::string& program) {
    // The name comes without a slash, since it is also the file name; the slash is added for the
    // URL.
    server_->serve(name, program);
    offer("/" + std::string(name), key_->sign(program));
  }

  // Starts the command; the future is ready once it answers (it never does
  // after an install).
  std::future<CommandResult> start(InstallTimings timings = kQuick) {
    // start returns before the command is done, so the coroutine shares ownership of the promise.
    // The lambda is gone by then too, which is why all it needs goes in as parameters and not as
    // captures.
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    auto body = [](std::shared_ptr<AppHandle> app, std::shared_ptr<VaultManager> vault,
                   std::shared_ptr<UpdateInstallation> installation, InstallTimings t,
                   std::shared_ptr<std::promise<CommandResult>> out) -> asio::awaitable<void> {
      out->set_value(co_await desktop_install_update(std::move(app), std::move(vault), std::move(installation), t));
    };
    app_.runtime().spawn(body(handle_, manager_, installation_, timings, std::move(answer)));
    return future;
  }
  CommandResult answer(InstallTimings timings = kQuick) {
    auto f = start(timings);
    // Turns a command that does not answer into an ordinary error after 20 seconds, so the test
    // fails instead of hanging.
    if (f.wait_for(20s) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return f.get();
  }
  std::size_t count_calls(std::string_view call) {
    const auto all = app_.calls();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
  }
  bool wait_for_restart() {
    // Polls for at most 2000 times 10 ms, about 20 seconds.
    for (int i = 0; i < 2000 && count_calls("restart") == 0; ++i) std::this_thread::sleep_for(10ms);
    return count_calls("restart") > 0;
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline testing::TestCertificates* certs_ = nullptr;
  static inline testing::TlsServer* server_ = nullptr;
  static inline SigningKey* key_ = nullptr;

  testing::FakeApp app_;
  std::shared_ptr<AppHandle> handle_{&app_, [](AppHandle*) {}};
  // The program has a folder to itself, so listing that folder shows a leftover temporary file at
  // once.
  fs::path target_ = data() / "bin" / "vanto";
  std::shared_ptr<UpdateInstallation> installation_;
};

TEST_F(UpdateInstall, AGoodPackageReplacesTheProgramAndRestarts) {
  append("dirty");
  append("clean");
  {
    // Both competitions start out with changes. Clearing the flag on this one means that just
    // "dirty" should get a snapshot before the update.
    auto clean = open_competition_vault(*manager_, "clean");
    (*clean)->lock()->dirty = false;  // snapshotted already
  }
  auto store = load_window_state(data());
  store->record("main", WindowReading{.visible = true, .bounds = Rect{10, 20, 900, 700}}, false);
  app_.services().window_state = store;
  // The literal is split because E and F are hex digits: in one piece, the \x7f escape would
  // swallow the E. The program comes to 3017 bytes, well under the cap.
  const std::string program =
      "\x7f"
      "ELF new program " +
      std::string(3000, 'x');
  publish("package-good", program);

  // Uses start and not answer, because a successful install gives no reply to wait for.
  auto answered = start();
  ASSERT_TRUE(wait_for_restart());
  app_.drain();
  EXPECT_EQ(read_all(target_), program);
  // The new file must take over the 0755 mode the old program was given, or it could not be run.
  EXPECT_EQ(testing::mode_of(target_), 0755u);
  EXPECT_EQ(testing::list_names(target_.parent_path()), std::vector<std::string>{"vanto"}) << "no temporary file left";
  const auto snapshots = snapshot_files("dirty");
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(snapshots[0].ends_with("-pre-update.vanto")) << snapshots[0];
  EXPECT_TRUE(snapshot_files("clean").empty());
  EXPECT_NE(read_all(data() / "window-state.json").find("\"main\""), std::string::npos);
  // Both files gone and a single app_stopped_cleanly record show that the app went through its
  // normal stop before the restart.
  EXPECT_FALSE(fs::exists(data() / "running.lock"));
  EXPECT_FALSE(fs::exists(data() / "instance.json"));
  EXPECT_EQ(diag_records("app_stopped_cleanly").size(), 1u);
  EXPECT_EQ(count_calls("restart"), 1u);
  EXPECT_EQ(answered.wait_for(100ms), std::future_status::timeout) << "no answer once restarting";
  // A second call finds the install still claimed: the program is restarting into it.
  EXPECT_EQ(answer(), std::unexpected(std::string(kInstallRunningText)));
}

TEST_F(UpdateInstall, FailuresLeaveEverythingAsItWas) {
  // Gives the install something it would snapshot, so the empty snapshot list below shows that a
  // failure stops before that step.
  append("dirty");
  const SigningKey other = SigningKey::make();
  const std::string program = "new program";
  server_->serve("package", program);
  // One byte over the cap. Its case signs these same bytes correctly, so size is the one reason
  // left to refuse it.
  server_->serve("package-large", std::string(kPackageCap + 1, 'x'));

  struct Case {
    const char* what;
    // Run just before the case's own call, since each one overwrites the same latest.json.
    std::function<void()> arrange;
    std::string outcome;  // the answer, or the start of the error text
    InstallTimings timings = kQuick;
  };
  // The outcomes are compared as prefixes, so a case can leave out the tail of a message that
  // comes from the network library.
  const Case cases[] = {
      {"no newer version", [&] { offer("/package", key_->sign(program), "0.1.321"); }, "null"},
      {"signed with another key", [&] { offer("/package", other.sign(program)); },
       "Could not verify the update: the signature was made with key " + key_id_text(other.id) + ", not with key " +
           key_id_text(key_->id)},
      {"signature of other bytes", [&] { offer("/package", key_->sign("another program")); },
       "Could not verify the update: the signature does not match"},
      {"a broken signature", [&] { offer("/package", "untrusted comment: x\n"); },
       "Could not verify the update: invalid signature: expected four lines"},
      {"no package on the server", [&] { offer("/missing", key_->sign(program)); },
       "Download request failed with status: 404 Not Found"},
      {"a stalled server", [&] { offer("/stall", key_->sign(program)); },
       "Could not download the update: Operation timed out", InstallTimings{5s, 300ms}},
      {"a package over the cap", [&] { offer("/package-large", key_->sign(std::string(kPackageCap + 1, 'x'))); },
       "Could not download the update: the package is larger than 65536 bytes"},
      {"a package over plain HTTP", [&] { offer(server_->url("/package", "127.0.0.1", "http"), key_->sign(program)); },
       "Could not download the update: Protocol \"http\""},
      {"no package for this platform", [&] { server_->serve("latest.json", R"({"version":"0.2.0","platforms":{}})"); },
       "Could not install the update: the update manifest names no package for linux-x86_64"},
  };
  // The cases share one installation: each failure must give back its claim.
  for (const Case& c : cases) {
    c.arrange();
    const auto began = std::chrono::steady_clock::now();
    const CommandResult r = answer(c.timings);
    // Answers and errors go into one text: "null" is the normal answer when the manifest offers
    // the version already running.
    const std::string got = r ? *r : r.error();
    EXPECT_TRUE(got.starts_with(c.outcome)) << c.what << ": " << got;
    // The server holds "/stall" for 60 seconds, so that case can end in time just by its own 300
    // ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << c.what;
    EXPECT_EQ(read_all(target_), kOldProgram) << c.what;
    EXPECT_EQ(testing::list_names(target_.parent_path()), std::vector<std::string>{"vanto"}) << c.what;
    EXPECT_TRUE(snapshot_files("dirty").empty()) << c.what;
    EXPECT_TRUE(fs::exists(data() / "running.lock")) << c.what;
    EXPECT_TRUE(fs::exists(data() / "instance.json")) << c.what;
  }
  EXPECT_EQ(count_calls("restart"), 0u);
  EXPECT_TRUE(diag_records("app_stopped_cleanly").empty());
}

// Either call may win the claim on the shared installation, so the test first finds out which one
// was refused and then checks each for its own part.
TEST_F(UpdateInstall, TwoCallsAtOnceInstallOnce) {
  publish("package-twice", "new program");
  auto first = start();
  auto second = start();
  ASSERT_TRUE(wait_for_restart());
  // One of them was refused at once; the other restarts and never answers.
  auto ready = [](std::future<CommandResult>& f) { return f.wait_for(0s) == std::future_status::ready; };
  // The restart can be seen before the refusal has arrived, so this allows up to 5 more seconds
  // for one of the futures to become ready.
  for (int i = 0; i < 500 && !ready(first) && !ready(second); ++i) std::this_thread::sleep_for(10ms);
  const bool first_refused = ready(first);
  std::future<CommandResult>& refused = first_refused ? first : second;
  std::future<CommandResult>& installing = first_refused ? second : first;
  ASSERT_TRUE(ready(refused));
  EXPECT_EQ(refused.get(), std::unexpected(std::string(kInstallRunningText)));
  // The winner must stay silent, since its program is being restarted.
  EXPECT_EQ(installing.wait_for(100ms), std::future_status::timeout);
  app_.drain();
  EXPECT_EQ(count_calls("restart"), 1u);
  EXPECT_EQ(diag_records("app_stopped_cleanly").size(), 1u);
}

// Takes the other way into the installer: the start-up task finds the update, offers it on the
// splash window and installs it with no command involved.
TEST_F(UpdateInstall, TheStartUpOfferInstallsWithTheSameInstaller) {
  for (const char* label : {"main", "splash"}) {
    WindowOptions o;
    o.label = label;
    app_.create_window(o);
  }
  const std::string program = "new program " + std::string(5000, 'y');
  publish("package-startup", program);
  StartupHooks hooks;
  set_install_hooks(hooks, app_, installation_);
  // The sender stays here and is not fired, so nothing skips the offer.
  auto [sender, receiver] = OneShot::make();
  app_.runtime().spawn(run_startup_task(app_, std::move(receiver), std::move(hooks)));

  ASSERT_TRUE(wait_for_restart());
  app_.drain();
  EXPECT_EQ(read_all(target_), program);
  EXPECT_FALSE(fs::exists(data() / "running.lock"));
  EXPECT_FALSE(fs::exists(data() / "instance.json"));
  const auto calls = app_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "emit_to splash update-available \"0.2.0\""), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "emit_to splash updating 1.0"), calls.end())
      << "progress reaches the whole announced length";
  // The restart takes the place of the normal end of start-up, so the main window must not be
  // shown.
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "show_window main"), calls.end());
}

}  // namespace
}  // namespace vanto
