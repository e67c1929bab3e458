// The one entry of page commands into native code. The webview host checks
// the calling window's grants, then hands every call here; the dispatcher
// finds the command by its exact name, reads its inputs and runs it, at once
// on the GUI thread (synchronous commands) or as a task on the runtime
// (asynchronous ones), and answers every recognised call exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "common/json/document.h"
#include "shell/command_args.h"

namespace vanto {

struct CommandCall {
  std::string name;
  std::optional<std::string> payload;          // the argument object as JSON text; nothing for a raw bytes payload
  std::string window;                          // label of the calling window
  std::function<void(CommandResult)> resolve;  // the answer; callable from any thread
  // Set by a caller that has parsed the call's text already, so that it is
  // not written out and parsed again: the arguments are then the value at
  // token `args_token` of this document (none: no arguments), and
  // `payload` is not read.
  std::shared_ptr<const json::Document> parsed = nullptr;
  std::optional<std::uint32_t> args_token = std::nullopt;
};

// Whether the name is a command. A call whose name is not is not answered
// here; the host then rejects it with command_not_found.
bool dispatch_invoke(const CommandEnv& env, CommandCall call);

std::string command_not_found(std::string_view name);  // "Command {} not found"

// Every command name, for the permission manifest and tests.
std::vector<std::string_view> command_names();

}  // namespace vanto
