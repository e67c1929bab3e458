/*
 * Builds the JavaScript that gives a page its `window.__VANTO__` object, by putting one value, the
 * service origin, into a fixed script text. In the script, `listen` and the window and app calls
 * all go through `invoke`, which posts to the native "vanto" message handler and unwraps the
 * reply; events come back through `__dispatch`.
 */
#include "platform/page_api.h"

#include "common/json/writer.h"

namespace vanto {

std::string page_api_script(std::string_view service_origin) {
  // The script does nothing where the object already exists or the native handler is absent.
  // `listen` stores a handler only after the native side has accepted it, so a rejected call
  // leaves no entry. `__dispatch` walks a copy of the listeners, so handlers may unlisten while it
  // runs.
  static constexpr std::string_view kScript = R"js((() => {
  if (window.__VANTO__ || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.vanto) return;
  const bridge = window.webkit.messageHandlers.vanto;
  const invoke = async (command, args) => {
    const reply = await bridge.postMessage({ command: String(command), args: args === undefined ? {} : args });
    if (reply && Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
    return reply ? reply.ok : null;
  };
  const listeners = new Map();
  let nextId = 1;
  const host = {
    invoke,
    async listen(event, handler) {
      const id = nextId++;
      await invoke('plugin:event|listen', { event: String(event), id });
      listeners.set(id, { event: String(event), handler });
      return async () => {
        if (!listeners.delete(id)) return;
        try { await invoke('plugin:event|unlisten', { event: String(event), id }); } catch (_) {}
      };
    },
    window: { startDragging: () => invoke('plugin:window|start_dragging') },
    app: { version: () => invoke('plugin:app|version') },
    serviceOrigin: __VANTO_SERVICE_ORIGIN__,
    __dispatch(event, payload) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.handler(payload); } catch (err) { console.error(err); }
      }
    },
  };
  Object.defineProperty(window, '__VANTO__', { value: Object.freeze(host), enumerable: false });
})();
)js";
  // The origin goes in as a JSON string, so no text of it can end the literal.
  constexpr std::string_view kSlot = "__VANTO_SERVICE_ORIGIN__";
  std::string script(kScript);
  std::string origin;
  json::append_string(origin, service_origin);
  // The slot stands in the script once and without quotes, so `find` succeeds and the JSON string
  // brings its own.
  script.replace(script.find(kSlot), kSlot.size(), origin);
  return script;
}

}  // namespace vanto
