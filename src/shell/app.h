// The program's entry: it creates the shared managers, registers the
// managed states in their order, builds the application context on a
// start-up thread with an 8 MiB stack, builds the webview host, runs the
// event loop and returns the process's exit status (1 when the host cannot
// be built, 101 when the context cannot be created).
#pragma once

#include <filesystem>
#include <memory>

#include "common/one_shot.h"
#include "common/runtime.h"
#include "config/app_config.h"
#include "platform/webview_host.h"
#include "shell/command_args.h"
#include "shell/state_registry.h"

namespace vanto {

class CyranoManager;
class WakeLockManager;

// Everything the program's handlers share; lives for the whole run.
struct App {
  std::unique_ptr<AppContext> context;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<WebviewHost> host;
  StateRegistry states;
  std::unique_ptr<CommandEnv> env;
  std::filesystem::path data_dir;
  std::shared_ptr<CyranoManager> cyrano;
  std::shared_ptr<WakeLockManager> wake_locks;
  OneShot::Receiver update_gate;  // the receiving side of the UpdateGate's signal
};

// The application data folder: the identifier's folder in the XDG data home.
std::filesystem::path app_data_dir(const AppConfig& config);

int build_and_run_app();

// The set-up step: run once the event loop is ready.
void setup_app(App& app);

}  // namespace vanto
