// Installing an update while the program runs: the page's command
// desktop_install_update, and the start-up task's install hooks built from
// the same pieces.
//
// The command, in this order: checks for an update (nothing: answers
// null), downloads and installs it (a failure is the answer, and nothing
// else has happened), snapshots the open competitions with new entries
// ("pre-update"), writes the window state, marks the clean stop, releases
// the single-instance guard and restarts the program. After a successful
// install it never answers: the program is restarting.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "common/command_result.h"
#include "common/runtime.h"
#include "shell/app_handle.h"
#include "shell/startup_task.h"
#include "shell/updater.h"
#include "vault/vault_manager.h"

namespace vanto {

inline constexpr std::string_view kInstallRunningText = "An update is already being installed";

struct InstallTimings {
  std::chrono::milliseconds check_timeout{10000};
  std::chrono::milliseconds download_timeout{90000};  // handed to the install
};

// The service behind every install: the installer, and the claim
// that admits one install at a time, so that the page's command and the
// start-up offer never write the program file together.
class UpdateInstallation {
 public:
  // `install` empty: installing is not available.
  explicit UpdateInstallation(UpdateInstaller install) : install_(std::move(install)) {}
  UpdateInstallation(const UpdateInstallation&) = delete;
  UpdateInstallation& operator=(const UpdateInstallation&) = delete;

  // Held from a successful try_claim until it is discarded, unless kept.
  class Claim {
   public:
    explicit Claim(UpdateInstallation* owner) : owner_(owner) {}
    Claim(Claim&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
      if (owner_) owner_->claimed_.store(false);
    }
    // Never lets go: the program is restarting into what was installed.
    void keep() { owner_ = nullptr; }

   private:
    UpdateInstallation* owner_;
  };

  // Nothing while another claim is held. Any thread.
  std::optional<Claim> try_claim() {
    if (claimed_.exchange(true)) return std::nullopt;
    return Claim(this);
  }

  const UpdateInstaller& installer() const { return install_; }

 private:
  const UpdateInstaller install_;
  std::atomic<bool> claimed_{false};
};

// The command. The updater is the app's updater service
// (without one: kNoUpdaterText). Errors are the updater's texts unchanged,
// kInstallRunningText while another install holds the claim (then nothing
// is checked), or kInstallUnavailable without an installer. The snapshot,
// window-state, marker and guard steps report nothing and never stop the
// restart; the window-state store and the single-instance guard are used
// when present.
asio::awaitable<CommandResult> desktop_install_update(std::shared_ptr<AppHandle> app,
                                                      std::shared_ptr<VaultManager> vault,
                                                      std::shared_ptr<UpdateInstallation> installation,
                                                      InstallTimings timings = {});

// Sets the start-up task's hooks: `install` runs the installer under the
// claim (a held claim fails the install with kInstallRunningText);
// `after_install` marks the clean stop in the VaultManager's data folder,
// releases the app's single-instance guard and restarts the program.
// `app` and `installation` must outlive the task.
void set_install_hooks(StartupHooks& hooks, AppHandle& app, std::shared_ptr<UpdateInstallation> installation);

}  // namespace vanto
