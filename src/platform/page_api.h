// The script injected at document start into every page of the program's
// windows: the global `window.__VANTO__` through which pages call commands
// and listen to events.
#pragma once

#include <string_view>

namespace vanto {

// The script's text. Pages call __VANTO__.invoke(command, args), which
// resolves with the command's value or rejects with its error text (a
// string), and __VANTO__.listen(event, handler), which resolves with an
// unlisten function. Native code delivers events through
// __VANTO__.__dispatch(event, payload).
std::string_view page_api_script();

}  // namespace vanto
