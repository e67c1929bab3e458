// The one entry of page commands into native code. The webview host checks
// the calling window's grants, then hands every call here; the dispatcher
// finds the command by its exact name, reads its inputs and runs it, at once
// on the GUI thread (synchronous commands) or as a task on the runtime
// (asynchronous ones), and answers every recognised call exactly once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "shell/command_args.h"

namespace vanto {

struct CommandCall {
  std::string name;
  std::optional<std::string> payload;          // the argument object as JSON text; nothing for a raw bytes payload
  std::string window;                          // label of the calling window
  std::function<void(CommandResult)> resolve;  // the answer; callable from any thread
};

// Whether the name is a command. A call whose name is not is not answered
// here; the host then rejects it with command_not_found.
bool dispatch_invoke(const CommandEnv& env, CommandCall call);

std::string command_not_found(std::string_view name);  // "Command {} not found"

// Every command name, for the permission manifest and tests.
std::vector<std::string_view> command_names();

}  // namespace vanto
