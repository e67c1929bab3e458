// The script injected at document start into every page of the program's
// windows: the global `window.__VANTO__` through which pages call commands
// and listen to events.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

// The script's text. Pages call __VANTO__.invoke(command, args), which
// resolves with the command's value or rejects with its error text (a
// string), and __VANTO__.listen(event, handler), which resolves with an
// unlisten function. Native code delivers events through
// __VANTO__.__dispatch(event, payload). __VANTO__.serviceOrigin is
// `service_origin`: where the page sends the maker's service requests.
std::string page_api_script(std::string_view service_origin);

}  // namespace vanto
