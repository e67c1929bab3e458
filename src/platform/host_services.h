// The host's own services, the "plugin:" keys a page may call besides the
// program's commands: event listeners, window dragging, the version, the
// native dialogs and the system's opener. Like the command table, a table
// from each exact key to its body. GUI thread only.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/json/value.h"
#include "platform/webview_host.h"

// GTK's own type, declared as GTK declares it.
typedef struct _GtkWindow GtkWindow;

namespace vanto {

// One call of a service, already allowed by the grant check.
struct ServiceCall {
  WebviewHost& host;
  const WebviewHost::Handlers& handlers;
  GtkWindow* window;                            // the calling window
  std::map<long long, std::string>& listeners;  // its page's event listeners: id -> event
  const json::Value& args;                      // the argument object
  // The answer, a JSON value or an error text; called exactly once, maybe
  // later (after a dialog), on the GUI thread.
  std::function<void(std::expected<std::string, std::string>)> reply;
};

using HostService = void (*)(ServiceCall call);
using HostServiceTable = std::unordered_map<std::string_view, HostService>;
// Every host service, by exact key.
const HostServiceTable& host_service_table();

}  // namespace vanto
