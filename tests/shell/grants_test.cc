// The window grants and the dispatcher must name the same commands.
#include <algorithm>

#include <gtest/gtest.h>

#include "config/permissions.h"
#include "shell/dispatcher.h"

namespace vanto {
namespace {

TEST(GrantsAndCommands, NameTheSameFiftySixCommands) {
  std::vector<std::string> granted;
  for (const auto& name : app_command_names()) granted.emplace_back(name);
  std::vector<std::string> dispatched;
  for (std::string_view name : command_names()) dispatched.emplace_back(name);
  std::sort(granted.begin(), granted.end());
  EXPECT_EQ(granted, dispatched);
}

}  // namespace
}  // namespace vanto
