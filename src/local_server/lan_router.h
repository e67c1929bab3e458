// The route table of one LAN server run over its shared state, every route
// and the web application behind the origin layer.
#pragma once

#include <memory>

#include "local_server/http/handler.h"
#include "local_server/lan_server_state.h"

namespace vanto {

// The handler the serve task runs; it holds `state` until let go of.
http::RequestHandler build_lan_router(std::shared_ptr<LanServerState> state);

}  // namespace vanto
