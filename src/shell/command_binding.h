// How the command table binds a command to its body: the inputs it reads,
// in order, and whether it runs on the GUI thread or as a task.
#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "shell/command_args.h"
#include "shell/dispatcher.h"

namespace vanto {

using CommandHandler = std::function<void(const CommandEnv&, CommandCall&&)>;

// The call's inputs, from its parsed arguments when the caller has them.
inline Invocation invocation_of(const CommandEnv& env, const CommandCall& call) {
  if (call.parsed) return Invocation(env, call.name, call.parsed, call.args_token);
  return Invocation(env, call.name, call.payload);
}

template <class Body, class... Inputs>
CommandHandler sync_command(Body body, Inputs... inputs) {
  return [body, inputs...](const CommandEnv& env, CommandCall&& call) {
    Invocation in = invocation_of(env, call);
    auto values = read_inputs(in, inputs...);
    CommandResult result =
        values ? std::apply(body, std::move(*values)) : CommandResult(std::unexpected(values.error()));
    call.resolve(std::move(result));
  };
}

// The task of an asynchronous command. A free function, so that its
// arguments live in the coroutine frame rather than in a closure.
template <class Body, class... Inputs>
asio::awaitable<void> run_async_command(const CommandEnv* env, CommandCall call, Body body, Inputs... inputs) {
  CommandResult result;
  try {
    Invocation in = invocation_of(*env, call);
    auto values = read_inputs(in, inputs...);
    if (values) {
      result = co_await std::apply(body, std::move(*values));
    } else {
      result = std::unexpected(values.error());
    }
  } catch (...) {
    result = std::unexpected("Command " + call.name + " failed: " + exception_text(std::current_exception()));
  }
  call.resolve(std::move(result));
}

template <class Body, class... Inputs>
CommandHandler async_command(Body body, Inputs... inputs) {
  return [body, inputs...](const CommandEnv& env, CommandCall&& call) {
    env.runtime.spawn(run_async_command(&env, std::move(call), body, inputs...));
  };
}

// Commands of a subsystem this build does not have yet: their arguments are
// read by the same rules, then a Missing input answers that their state is
// not managed (so the body below never runs).
template <class... Inputs>
CommandHandler unavailable_sync(Inputs... inputs) {
  return sync_command([](auto&&...) -> CommandResult { return null_result(); }, inputs...);
}
template <class... Inputs>
CommandHandler unavailable_async(Inputs... inputs) {
  return async_command([](auto&&...) -> asio::awaitable<CommandResult> { co_return null_result(); }, inputs...);
}

using CommandTable = std::unordered_map<std::string_view, CommandHandler>;
// Every command of the program, by exact name.
const CommandTable& command_table();

}  // namespace vanto
