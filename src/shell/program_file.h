// Replacing the program file with an installed update.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vanto {

// Replaces the program file `target` with `program`, atomically: a
// temporary file in the same folder, mode 0755, synced, renamed over the
// target, the folder synced. On failure the target is untouched and the
// temporary file removed. Error: "Could not install the update: " and the
// operating system's text.
std::expected<void, std::string> replace_program_file(const std::filesystem::path& target, std::string_view program);

}  // namespace vanto
