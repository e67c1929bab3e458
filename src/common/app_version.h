// The application version text: recorded once at start-up from the
// configured package version; every reader gets "0.1.0" until then.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

inline constexpr std::string_view kDefaultAppVersion = "0.1.0";

// Records the version (trimmed) the first time it is called with a text
// that is not empty; later calls change nothing.
void set_app_version(std::string_view version);
std::string app_version();

}  // namespace vanto
