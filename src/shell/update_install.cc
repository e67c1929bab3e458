/*
 * Takes an update from check to restart, either for the page's command or through the start-up
 * task's two hooks. Both paths need the claim of an UpdateInstallation before they may call its
 * installer, so a second install is turned away while the first holds it. The command hands its
 * install, snapshot and stop work to the blocking pool, while the hooks work in the thread that
 * calls them.
 */
#include "shell/update_install.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <string>

#include "shell/shutdown.h"
#include "shell/single_instance.h"
#include "shell/update_checks.h"
#include "shell/window_state.h"
#include "vault/snapshots.h"

namespace vanto {
namespace {

// Does nothing when no guard is registered. It runs before the restart, or the new process could
// find the guard still held.
void release_registered_guard(AppHandle& app) {
  if (auto slot = app.services().single_instance) release_single_instance(*slot);
}

// Suspends the task for good: after a restart request nothing may answer
// the page, which would read a reply as "no update". The frame goes with
// the runtime.
asio::awaitable<void> wait_for_the_restart() {
  asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  // A cancelled wait ends up in this code instead of being thrown out of the command.
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace

asio::awaitable<CommandResult> desktop_install_update(std::shared_ptr<AppHandle> app,
                                                      std::shared_ptr<VaultManager> vault,
                                                      std::shared_ptr<UpdateInstallation> installation,
                                                      InstallTimings timings) {
  // The claim lives in the coroutine's frame: it stays held across the co_awaits, and an early
  // co_return gives it back through the destructor.
  std::optional<UpdateInstallation::Claim> claim = installation->try_claim();
  if (!claim) co_return std::unexpected(std::string(kInstallRunningText));
  Runtime& rt = app->runtime();

  auto check = run_update_check(*app, timings.check_timeout);
  UpdateCheck checked = co_await std::move(check);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  if (!*checked) co_return null_result();

  // Tested after the check, so a program that is up to date answers null even without an
  // installer.
  if (!installation->installer()) co_return std::unexpected(std::string(kInstallUnavailable));
  auto install_job = [installation, update = std::move(**checked), timeout = timings.download_timeout] {
    return installation->installer()(update, timeout, UpdateChunk{}, std::stop_token{});
  };
  auto installed = co_await rt.run_blocking(std::move(install_job));
  // The outer error is the pool's, for the job itself; the inner one is the installer's own text.
  if (!installed) co_return std::unexpected("Update install task failed: " + installed.error());
  if (!*installed) co_return std::unexpected(std::move(installed->error()));
  // The new program is in place; a second call now would only install it again.
  claim->keep();

  // Failures are the vault's to log; none of them holds back the restart.
  auto snapshot_job = [vault] { snapshot_open_competitions(*vault, "pre-update", true); };
  (void)co_await rt.run_blocking(std::move(snapshot_job));
  auto stop_job = [app, vault] {
    if (auto store = app->services().window_state) flush_window_state(*store);
    mark_clean_shutdown(vault->data_dir());
    release_registered_guard(*app);
  };
  (void)co_await rt.run_blocking(std::move(stop_job));
  app->restart();

  co_await wait_for_the_restart();
  co_return std::unexpected(std::string("The program is restarting"));
}

void set_install_hooks(StartupHooks& hooks, AppHandle& app, std::shared_ptr<UpdateInstallation> installation) {
  hooks.install = [installation](const UpdateInfo& update, std::chrono::milliseconds download_timeout,
                                 const UpdateChunk& on_chunk,
                                 std::stop_token stop) -> std::expected<void, std::string> {
    auto claim = installation->try_claim();
    if (!claim) return std::unexpected(std::string(kInstallRunningText));
    if (!installation->installer()) return std::unexpected(std::string(kInstallUnavailable));
    return installation->installer()(update, download_timeout, on_chunk, std::move(stop));
  };
  hooks.after_install = [&app] {
    // Looked up when the hook fires, so a vault registered after the hooks were set is still
    // found.
    if (auto vault = app.services().vault) mark_clean_shutdown(vault->data_dir());
    release_registered_guard(app);
    app.restart();
  };
}

}  // namespace vanto
