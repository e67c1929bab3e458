// The diagnostics export: one JSON document describing the running
// application for support (version, platform, vault settings and mirror,
// open competitions, the links' status, LAN addresses and the latest
// diagnostic log lines), saved where the user chooses. It changes no
// application state; listing snapshots may refresh a competition's
// index.json.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "common/json/value.h"
#include "common/runtime.h"
#include "links/brq2_manager.h"
#include "links/cyrano_manager.h"
#include "local_server/local_server_manager.h"
#include "platform/dialogs.h"
#include "vault/vault_manager.h"

namespace vanto {

inline constexpr std::size_t kDiagnosticsLogLines = 250;

// The last kDiagnosticsLogLines lines of a log text, oldest first: split at
// each line feed, a carriage return right before it dropped, no empty line
// after a final line feed.
std::vector<std::string> recent_log_lines(std::string_view text);

// The document as pretty JSON, every object's keys in byte order. Takes the
// Cyrano manager's locks, the open-competitions lock, each competition's
// lock in turn, the settings and mirror-status locks, and last the
// diagnostic log's mutex, one at a time. Blocking: run it as a job. Error:
// "Could not serialize diagnostics: ...".
std::expected<std::string, std::string> build_diagnostics(VaultManager& vault, const CyranoManager& cyrano,
                                                          const json::Value& brq2, bool localServerRunning);

// Builds the document, offers "vanto-diagnostics-<UTC time, '-' for ':'>.json"
// in a save dialog and writes the file there (no .bak, mode 0666 before
// umask). Replies SaveFileResult ({saved: false, path: null} on cancel).
// Errors: "Diagnostics build task failed: ...", "Could not serialize
// diagnostics: ...", "Could not resolve diagnostics path: ...", "Could not
// write diagnostics file: ...", "Diagnostics save task failed: ...".
asio::awaitable<CommandResult> vault_export_diagnostics(Runtime& rt, GuiThread& gui, Dialogs& dialogs,
                                                        std::shared_ptr<VaultManager> vault,
                                                        std::shared_ptr<CyranoManager> cyrano,
                                                        std::shared_ptr<Brq2Manager> brq2,
                                                        std::shared_ptr<LocalServerManager> server);

}  // namespace vanto
