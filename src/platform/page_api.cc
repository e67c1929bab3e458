#include "platform/page_api.h"

namespace vanto {

std::string_view page_api_script() {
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
  return kScript;
}

}  // namespace vanto
