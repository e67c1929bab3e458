#include "local_server/lan_router.h"

#include "local_server/http/router.h"
#include "local_server/origin_layer.h"
#include "local_server/ui_fallback.h"

namespace vanto {

http::RequestHandler build_lan_router(std::shared_ptr<LanServerState> state) {
  http::Router<LanServerState> router(std::move(state));
  // The API rows join here, in the table's order, as their handlers are built.
  router.fallback(handle_ui_fallback);
  return check_origin_and_cors(std::move(router).build());
}

}  // namespace vanto
