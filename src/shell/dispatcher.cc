/*
 * Finds a page command in the command table and hands it the call, which is moved on only after
 * the name was found. On false the call's resolve has not been run.
 */
#include "shell/dispatcher.h"

#include <algorithm>

#include "shell/command_binding.h"

namespace vanto {

bool dispatch_invoke(const CommandEnv& env, CommandCall call) {
  const CommandTable& table = command_table();
  auto it = table.find(call.name);  // exact, case-sensitive
  if (it == table.end()) return false;
  it->second(env, std::move(call));
  return true;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// The views point at the table's own names, not at copies.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& [name, _] : command_table()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vanto
