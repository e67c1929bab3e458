/*
 * Ties the LAN server's paths to their handlers and returns the whole as one request handler. A
 * request passes the origin and CORS layer first, then the route table, and goes to the UI
 * fallback when no row matches. The handlers all work on the one server state given to the router.
 */
#include "local_server/lan_router.h"

#include "local_server/captain_routes.h"
#include "local_server/event_actions.h"
#include "local_server/http/router.h"
#include "local_server/join_routes.h"
#include "local_server/lan_streams.h"
#include "local_server/log_exchange.h"
#include "local_server/organizer_routes.h"
#include "local_server/origin_layer.h"
#include "local_server/ui_fallback.h"

namespace vanto {

http::RequestHandler build_lan_router(std::shared_ptr<LanServerState> state) {
  // The router takes over this shared pointer, while the handlers get the state as a plain
  // reference. The names in braces are what handlers look up: handle_referee_portal reads "id"
  // without a check, so its row must keep {id}.
  http::Router<LanServerState> router(std::move(state));
  // The API rows join here, in the table's order, as their handlers are built.
  router.route(http::bh::verb::get, "/api/lan/info", handle_lan_info)
      .route(http::bh::verb::post, "/api/lan/join", handle_lan_join)
      .route(http::bh::verb::get, "/api/lan/referee/{id}", handle_referee_portal)
      .route(http::bh::verb::get, "/api/lan/captain/{id}", handle_captain_portal)
      .route(http::bh::verb::post, "/api/lan/captain/{id}/unlock", handle_captain_unlock)
      .route(http::bh::verb::get, "/api/competitions", handle_competition_list)
      .route(http::bh::verb::get, "/api/competitions/{id}", handle_competition_get)
      .route(http::bh::verb::post, "/api/competitions/{id}", handle_competition_action)
      .route(http::bh::verb::get, "/api/competitions/{id}/events/{event}", handle_event_get)
      .route(http::bh::verb::post, "/api/competitions/{id}/log", handle_organizer_log_exchange)
      .route(http::bh::verb::post, "/referee/{id}/log", handle_referee_log_exchange)
      .route(http::bh::verb::post, "/captain/{id}/log", handle_captain_log_exchange)
      .route(http::bh::verb::get, "/api/lan/competitions/{id}/stream", handle_log_stream)
      .route(http::bh::verb::get, "/api/lan/competitions/{id}/pistes/stream", handle_pistes_stream)
      .route(http::bh::verb::get, "/api/lan/competitions/{id}/pistes", handle_pistes_feed)
      .route(http::bh::verb::get, "/api/venues", handle_venues);
  router.fallback(handle_ui_fallback);
  // build() consumes the router, so every route and the fallback must be registered before this
  // line.
  return check_origin_and_cors(std::move(router).build());
}

}  // namespace vanto
