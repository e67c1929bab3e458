#include "local_server/lan_router.h"

#include "local_server/http/router.h"
#include "local_server/join_routes.h"
#include "local_server/lan_streams.h"
#include "local_server/log_exchange.h"
#include "local_server/origin_layer.h"
#include "local_server/ui_fallback.h"

namespace vanto {

http::RequestHandler build_lan_router(std::shared_ptr<LanServerState> state) {
  http::Router<LanServerState> router(std::move(state));
  // The API rows join here, in the table's order, as their handlers are built.
  router.route(http::bh::verb::get, "/api/lan/info", handle_lan_info)
      .route(http::bh::verb::post, "/api/lan/join", handle_lan_join)
      .route(http::bh::verb::get, "/api/lan/referee/{id}", handle_referee_portal)
      .route(http::bh::verb::post, "/api/competitions/{id}/log", handle_organizer_log_exchange)
      .route(http::bh::verb::post, "/referee/{id}/log", handle_referee_log_exchange)
      .route(http::bh::verb::get, "/api/lan/competitions/{id}/stream", handle_log_stream)
      .route(http::bh::verb::get, "/api/lan/competitions/{id}/pistes/stream", handle_pistes_stream)
      .route(http::bh::verb::get, "/api/lan/competitions/{id}/pistes", handle_pistes_feed);
  router.fallback(handle_ui_fallback);
  return check_origin_and_cors(std::move(router).build());
}

}  // namespace vanto
