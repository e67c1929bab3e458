#include "common/state_file.h"

#include "common/utf8.h"

namespace vanto {

std::string state_file_label(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return "state";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace vanto
