// The orderly end of the application: what is still active (the quit
// warnings), the shutdown sequence, and the removal of the crash marker.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/app_handle.h"

namespace vanto {

// The reasons to ask before quitting, in this order: the LAN server, the
// scoring machines, entries not yet synced. Empty: nothing is active.
std::vector<std::string> collect_quit_warnings(AppHandle& app);

// Leaves every competition safe on disk, takes the links down, removes
// running.lock and instance.json. Runs once per process (ShutdownGuard);
// later calls return at once. From the GUI thread or any other thread
// while the GUI loop still runs. The caller closes the main window or
// exits afterwards.
void shutdown_app(AppHandle& app);

// Removes running.lock (errors ignored) and writes info app_stopped_cleanly.
void mark_clean_shutdown(const std::filesystem::path& data_dir);

}  // namespace vanto
