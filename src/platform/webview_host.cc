/*
 * Implements the desktop host: it keeps a record for each labelled window, answers page requests
 * under its own URL scheme and moves calls and events between pages and native code. A page's
 * message arrives in on_script_message, passes the existence and permission checks of handle_call,
 * and then goes to a host service or to the program's invoke handler; the answer returns through
 * send_result. In the other direction, emit_to turns an event into a script run in the page. GTK
 * and WebKit signals carry a raw pointer to the window record, so creation, on_destroy and the
 * destructor follow a strict order.
 */
#include "platform/webview_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/json/document.h"
#include "common/json/writer.h"
#include "platform/downloads.h"
#include "platform/gtk_dialogs.h"
#include "platform/host_services.h"
#include "platform/option_popup.h"
#include "platform/page_api.h"

namespace vanto {
namespace {

constexpr std::string_view kScheme = "vanto";
// Root of the URLs that page_url builds. The host part serves only to form a complete URL:
// on_scheme_request skips it and looks at the path.
constexpr std::string_view kOrigin = "vanto://localhost";
// Must equal the detail after "::" in the script-message signal that create_window connects, or
// the page's messages reach no handler.
constexpr const char* kBridge = "vanto";

std::string page_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  // The shell page answers at the root, where the page's router expects it.
  if (url == "index.html" || url == "/index.html") return std::string(kOrigin) + "/";
  std::string out(kOrigin);
  if (!url.starts_with('/')) out += '/';
  out += url;
  return out;
}

// Goes through the JSON writer, so quotes and line breaks in the text cannot break the reply.
std::string error_reply(std::string_view text) { return json::to_compact(json::Object{{"error", std::string(text)}}); }

// Two animation frames: the first runs before a paint, the second after it.
// Pages run them only while their window is on screen.
constexpr std::string_view kAfterFirstFrame =
    "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";

// Ends the wait begun by when_drawn and takes over the heap copy of its callback. The callback
// runs after success, a script error or a cancellation alike; the value and the error are fetched
// just to be released.
void on_frames_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  (*then)();
}

}  // namespace

// Rebuilds the text from the parsed message on each call. `message` is followed only when `args`
// holds a token index, so a call without arguments may leave it null.
std::string HostCall::args_json() const {
  return args ? json::to_compact(json::Node(*message, *args).to_value()) : std::string("{}");
}

// The address of this record is the user data of the window's signals, so it must not move while
// they are connected; the unique_ptr in Impl::windows keeps it in place.
struct HostWindow {
  std::string label;
  // These three pointers hold no reference of their own: GTK keeps the toplevel alive, the window
  // holds the view and the view holds the content manager. on_destroy clears them.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Handed to the host services in handle_call, read by emit_to to skip pages that do not listen,
  // and emptied when a new page is committed.
  std::map<long long, std::string> listeners;  // listener id -> event
  WebviewHost::Impl* host = nullptr;
  // Bounds at the last configure event. It starts as all zeros, so the first event normally
  // reports both a move and a resize.
  Rect last_bounds;
  bool closing = false;            // destroyed on the host's request: no close prompt
  bool loaded = false;             // the current page has finished loading
  GCancellable* cancel = nullptr;  // ends the waits on the page when the window goes
};

struct WebviewHost::Impl {
  explicit Impl(WebviewHost& owner, Handlers h) : self(owner), handlers(std::move(h)) {}

  WebviewHost& self;
  Handlers handlers;
  WebKitWebContext* context = nullptr;
  // The std::less<> comparator lets find() look up a string_view without building a std::string.
  std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows;
  GtkDialogs dialogs;
  Tray tray;
  std::string icon_path;
  int exit_status = 0;
  // True only while gtk_main runs inside run(); exit() reads it to decide whether there is a loop
  // to quit.
  bool running = false;
  // Atomic because restart() sets it on the caller's thread, while the exit request itself is
  // posted to the GUI thread.
  std::atomic<bool> restart_requested{false};

  HostWindow* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // ---- the asset scheme ----

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    // Answers one request for a page, script or other asset. The path is a view into `uri`, which
    // therefore has to stay alive until serve has returned.
    auto* impl = static_cast<Impl*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // vanto://host/path?query#fragment -> /path
    std::string_view rest(uri);
    rest.remove_prefix(std::min(rest.size(), kScheme.size() + 3));
    const std::size_t slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // Without a query or fragment find_first_of gives npos, and substr then keeps the whole path.
    path = path.substr(0, path.find_first_of("?#"));
    SchemeResponse r =
        impl->handlers.serve ? impl->handlers.serve(path) : SchemeResponse{404, "Not found", "text/plain", {}};

    // g_bytes_new copies the body, because WebKit may read the stream after this function has
    // returned and `r` is gone.
    auto* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only our own references: the request holds the response, which holds the stream, which
    // holds the bytes, for as long as WebKit reads.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- the command bridge ----

  struct PendingReply {
    // Both pointers are references taken in on_script_message and released in finish_reply.
    // Copying the struct copies the pointers without adding references, so a call must be answered
    // once, through one of the copies.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };

  // Answers with a complete envelope. Text that does not parse as JSON is replaced by an error
  // envelope, so the page's promise still settles.
  static void send_reply(PendingReply pending, const std::string& json_text) {
    JSCValue* value = jsc_value_new_from_json(pending.js, json_text.c_str());
    if (!value) value = jsc_value_new_from_json(pending.js, error_reply("Could not encode the reply").c_str());
    finish_reply(pending, value);
  }

  // {"ok": value} or {"error": text}. The value goes to the page's engine
  // as it is: wrapping its text in the envelope first would copy a large
  // reply (a whole log) once more.
  static void send_result(PendingReply pending, const std::expected<std::string, std::string>& r) {
    // A result must be JSON text: [1,2] reaches the page as {"ok":[1,2]}, while a bare word such
    // as done does not parse and is reported as an error.
    if (!r) {
      send_reply(pending, error_reply(r.error()));
      return;
    }
    JSCValue* value = jsc_value_new_from_json(pending.js, r->c_str());
    if (!value) {
      send_reply(pending, error_reply("Could not encode the reply"));
      return;
    }
    JSCValue* envelope = jsc_value_new_object(pending.js, nullptr, nullptr);
    // The envelope takes its own reference to the value, so ours is dropped right after.
    jsc_value_object_set_property(envelope, "ok", value);
    g_object_unref(value);
    finish_reply(pending, envelope);
  }

  // The single end of every answer: it consumes `value` and gives back the two references of
  // `pending`, which must not be used afterwards.
  static void finish_reply(PendingReply pending, JSCValue* value) {
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.js);
  }

  // Entry point of page calls. TRUE tells WebKit that the message is taken care of, even when the
  // answer comes later; the references in `pending` keep the reply and its script context alive
  // until then.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    PendingReply pending{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
    // Parsed once: a command reads its arguments from this document.
    char* text = jsc_value_to_json(message, 0);
    auto request = std::make_shared<json::Document>();
    // A message that has no JSON form is read as "null". That parses, but it is not an object, so
    // it ends in the error reply below.
    const bool parsed = request->parse(text ? text : "null").has_value() && request->root().is_object();
    g_free(text);
    // As in a JSON map, a repeated key counts with its last value.
    std::optional<json::Node> command, args;
    if (parsed) {
      request->root().for_each_member([&](std::string_view key, json::Node value, std::uint32_t) {
        if (key == "command") command = value;
        if (key == "args") args = value;
      });
    }
    if (!command || !command->is_string()) {
      send_reply(pending, error_reply("A command call needs a command name"));
      return TRUE;
    }
    // The label comes from the window's record, not from the message. The arguments travel as a
    // token index into `request`, whose shared_ptr keeps the document alive for as long as the
    // command needs it.
    HostCall call{std::string(command->as_string()), w->label, nullptr, request,
                  args ? std::optional(args->index()) : std::nullopt};
    w->host->handle_call(*w, std::move(call), pending);
    return TRUE;
  }

  // Checks in a fixed order: the key must exist, the grant must allow it, and only then does
  // anything run. Each refusal answers at once and returns, so `pending` is used once on every
  // path here.
  void handle_call(HostWindow& w, HostCall call, PendingReply pending) {
    const std::string& key = call.command;
    const bool is_service = key.starts_with("plugin:");
    const auto& services = host_service_table();
    const auto service = services.find(key);
    // The "plugin:" prefix decides where a key is looked up: such keys only in the service table,
    // others only through is_command. With no is_command handler, every key without the prefix is
    // answered as not found.
    if (is_service ? service == services.end() : !(handlers.is_command && handlers.is_command(key))) {
      send_reply(pending, error_reply("Command " + key + " not found"));
      return;
    }
    // The URI is null until the view has been given a page; the call then counts as not local.
    const char* uri = webkit_web_view_get_uri(w.view);
    const bool local = uri && std::string_view(uri).starts_with(std::string(kScheme) + "://");
    if (handlers.check_grant) {
      if (auto allowed = handlers.check_grant(key, w.label, local); !allowed) {
        send_reply(pending, error_reply(allowed.error()));
        return;
      }
    }
    if (is_service) {
      // A service gets an empty object when the page sent no arguments, so it need not tell the
      // two cases apart.
      const json::Value args =
          call.args ? json::Node(*call.message, *call.args).to_value() : json::Value(json::Object{});
      // The service's answer goes straight to send_result without a hop between threads, so a
      // service has to answer on the GUI thread.
      service->second(ServiceCall{self, handlers, w.window, w.listeners, args,
                                  [pending](std::expected<std::string, std::string> r) { send_result(pending, r); }});
      return;
    }
    GuiThread& gui = self.gui();
    // The lambda refers to the host's GUI thread object, so the host must outlive any command
    // still to be answered. The window may be gone by then: the references in `pending` do not
    // depend on its record.
    call.resolve = [&gui, pending](std::expected<std::string, std::string> r) {
      // The answer may come from any thread; WebKit wants the GUI thread.
      gui.post([pending, r = std::move(r)] { send_result(pending, r); });
    };
    // `key` refers into `call` and must not be read after this move. A program that sets
    // is_command must set invoke too, since calling an empty std::function throws.
    handlers.invoke(std::move(call));
  }

  // ---- window and page signals ----

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // FALSE lets GTK go on and destroy the window, which leads to on_destroy; TRUE keeps it open.
    // Without an event handler the window simply closes.
    auto* w = static_cast<HostWindow*>(data);
    if (w->closing) return FALSE;
    const auto& h = w->host->handlers;
    return h.on_window_event && h.on_window_event({WindowEvent::Kind::close_requested, w->label}) ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    Impl* impl = w->host;
    // Copied because the erase below frees the record, and the destroyed event still needs the
    // label.
    const std::string label = w->label;
    // Nothing may reach this record once it is gone.
    if (w->view) g_signal_handlers_disconnect_by_data(w->view, w);
    if (w->content) g_signal_handlers_disconnect_by_data(w->content, w);
    if (w->cancel) {
      // Ends the when_drawn waits on this page, so their callbacks still run although no frame
      // will come.
      g_cancellable_cancel(w->cancel);
      g_object_unref(w->cancel);
      w->cancel = nullptr;
    }
    w->window = nullptr;
    w->view = nullptr;
    w->content = nullptr;
    impl->windows.erase(label);  // frees w
    // Sent after the erase, so a handler that calls has_window gets false and may create a window
    // with the same label again.
    if (impl->handlers.on_window_event) impl->handlers.on_window_event({WindowEvent::Kind::destroyed, label});
  }

  // GTK reports moves and resizes with one signal; comparing with last_bounds tells them apart.
  // Going from 10,10 800x600 to 30,10 800x600 sends only `moved`; an event with unchanged bounds
  // sends nothing.
  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const Rect now{x, y, width, height};
    const auto& h = w->host->handlers;
    if (h.on_window_event) {
      if (now.x != w->last_bounds.x || now.y != w->last_bounds.y)
        h.on_window_event({WindowEvent::Kind::moved, w->label});
      if (now.width != w->last_bounds.width || now.height != w->last_bounds.height) {
        h.on_window_event({WindowEvent::Kind::resized, w->label});
      }
    }
    w->last_bounds = now;
    return FALSE;
  }

  // The event does not say which state changed; the receiver asks is_maximized, is_fullscreen or
  // is_minimized.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    if (w->host->handlers.on_window_event)
      w->host->handlers.on_window_event({WindowEvent::Kind::state_changed, w->label});
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    if (w->host->handlers.on_window_event) w->host->handlers.on_window_event({WindowEvent::Kind::focused, w->label});
    return FALSE;
  }

  // A load passes through started, committed and finished. `loaded` drops at the start, but the
  // listeners stay until the commit, because the old page is still the one in the window until
  // then.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) w->loaded = false;
    // A new page starts without listeners.
    if (event == WEBKIT_LOAD_COMMITTED) w->listeners.clear();
    if (event == WEBKIT_LOAD_FINISHED) {
      // Set before the event goes out, so is_loaded already answers true inside the handler.
      w->loaded = true;
      const auto& h = w->host->handlers;
      // The handler may close windows; nothing of `w` is used after it.
      if (h.on_window_event) h.on_window_event({WindowEvent::Kind::loaded, w->label});
    }
  }

  // Decides by prefix alone. The host's own scheme and file URLs are not external, so
  // on_decide_policy does not pass them to the system.
  static bool is_external_link(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
           uri.starts_with("tel:");
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    // Other decisions, such as whether to show a response, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    // The modifiers are GDK mask bits. Ctrl or Shift asks for the system's handler, and Meta or
    // Alt cancels that wish.
    const bool with_ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    const bool with_meta_or_alt = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) != 0;
    const bool left_button = webkit_navigation_action_get_mouse_button(action) == 1;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Links to the web, mail or telephone with target _blank, or clicked
    // with Ctrl or Shift, open in the system's handler, not in the window.
    if (is_external_link(uri) && (new_window || (clicked && left_button && with_ctrl_or_shift)) && !with_meta_or_alt) {
      // A Ctrl+click on an https link ends here, and so does a new-window request without a click.
      // Ctrl+Alt+click on an ordinary link does not: it loads in the window. The navigation is
      // dropped even if the system fails to open the URL.
      w->host->self.open_url(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (new_window) {
      webkit_policy_decision_ignore(decision);  // pages open no windows of their own
      return TRUE;
    }
    // Plain clicks, redirects and loads started by the host continue in the same view.
    return FALSE;
  }

  // Returning null tells WebKit that no view was made, so a script's request for a window yields
  // nothing.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // ---- downloads ----

  // The folder is chosen when the download starts and travels with it, so
  // nothing of the host is touched once WebKit asks where it goes.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    // The signal belongs to the web context, which all windows of the host share, so one
    // connection covers their downloads.
    const auto& h = static_cast<Impl*>(data)->handlers;
    // The signal connection owns this path: its destroy notifier deletes it when the handler is
    // disconnected or the download object goes.
    auto* folder = new std::filesystem::path(h.download_folder ? h.download_folder() : user_download_folder());
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(&Impl::on_decide_destination), folder,
        +[](gpointer d, GClosure*) { delete static_cast<std::filesystem::path*>(d); }, GConnectFlags{});
  }

  // A page's download lands in the download folder under a name no file has
  // yet: WebKit would otherwise fail on an existing name, or give up on a
  // folder that is missing.
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    const auto& folder = *static_cast<std::filesystem::path*>(data);
    // A failure to create the folder is not reported here; it shows when the file cannot be
    // written.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path target = free_download_path(folder, suggested ? suggested : "");
    // Gives null for a path that is not absolute. The download is then cancelled, as there is no
    // destination to set.
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
      webkit_download_cancel(download);
      return TRUE;
    }
    // The name was free when it was chosen. If a file takes it in the meantime, the download fails
    // instead of replacing that file.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  // Shows alert and confirm as native dialogs; returning FALSE leaves prompt and the leave-page
  // question to WebKit. The page's text is passed as an argument of "%s", so a percent sign in it
  // is not read as a format.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    // alert and confirm answer synchronously: a modal native dialog.
    GtkWidget* d = gtk_message_dialog_new(w->window, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(d), gtk_window_get_title(w->window));
    // Runs a nested main loop until the user answers, so other events are still handled meanwhile.
    // Closing the dialog without a button gives a response other than OK, which confirm reports as
    // false.
    const int response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    return TRUE;
  }
};

// An empty base gives the relative folders "data" and "cache", not the in-memory mode, which needs
// both paths empty.
WebsiteDataFolders website_data_folders_under(const std::filesystem::path& base) {
  return {base / "data", base / "cache"};
}

WebviewHost::WebviewHost(Handlers handlers, WebsiteDataFolders website_data)
    : impl_(std::make_unique<Impl>(*this, std::move(handlers))) {
  // The web context must exist before any JavaScriptCore context is made,
  // or page loads stall. Without our own data manager WebKit would keep the
  // pages' storage in a folder named after the program file.
  WebKitWebsiteDataManager* manager =
      website_data.ephemeral()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", website_data.data.c_str(), "base-cache-directory",
                                            website_data.cache.c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);  // the context holds it
  // Registered before any window exists, so the first page load already finds the scheme. The Impl
  // pointer stays valid because impl_ keeps the object at one address.
  webkit_web_context_register_uri_scheme(impl_->context, std::string(kScheme).c_str(), &Impl::on_scheme_request,
                                         impl_.get(), nullptr);
  g_signal_connect(impl_->context, "download-started", G_CALLBACK(&Impl::on_download_started), impl_.get());
}

// Takes the windows down without sending `destroyed` events.
WebviewHost::~WebviewHost() {
  for (auto& [label, w] : impl_->windows) {
    if (w->window) {
      // Has to come before the destroy call: on_destroy would otherwise erase the record from the
      // map this loop is walking.
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      gtk_widget_destroy(GTK_WIDGET(w->window));
    }
    if (w->cancel) {
      g_cancellable_cancel(w->cancel);
      g_object_unref(w->cancel);
    }
  }
  impl_->windows.clear();
  // Something else may still hold the context after our reference is dropped, so its signal must
  // first let go of the Impl.
  g_signal_handlers_disconnect_by_data(impl_->context, impl_.get());
  g_object_unref(impl_->context);
}

Dialogs& WebviewHost::dialogs() noexcept { return impl_->dialogs; }

// Builds the record, content manager, view and window in that order, each needing the one before.
// Returns false, changing nothing, when the label is already in use.
bool WebviewHost::create_window(const WindowOptions& o) {
  if (impl_->find(o.label)) return false;
  // Made before any signal is connected, because the handlers receive its address. Moving the
  // unique_ptr into the map at the end leaves that address unchanged.
  auto w = std::make_unique<HostWindow>();
  w->label = o.label;
  w->host = impl_.get();
  w->cancel = g_cancellable_new();

  w->content = webkit_user_content_manager_new();
  const std::string origin = impl_->handlers.service_origin ? impl_->handlers.service_origin() : std::string();
  // Runs at document start, so the page's own scripts find the API ready. Only the top frame gets
  // it; embedded frames do not.
  WebKitUserScript* script =
      webkit_user_script_new(page_api_script(origin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  // Connected before the handler name is registered, so no message can arrive while nobody
  // listens.
  g_signal_connect(w->content, "script-message-with-reply-received::vanto", G_CALLBACK(&Impl::on_script_message),
                   w.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kBridge, nullptr);

  // The context and the content manager can be set only while the view is constructed, hence
  // g_object_new with properties.
  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager", w->content, nullptr));
  g_object_unref(w->content);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(&Impl::on_create), w.get());
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(&Impl::on_script_dialog), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), w.get());
  g_signal_connect(w->view, "show-option-menu", G_CALLBACK(&show_option_popup), nullptr);

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, o.title.c_str());
  gtk_window_set_default_size(w->window, o.width, o.height);
  // One limit is enough to set the hint, and the other then counts as 0: a min_width of 400 alone
  // gives a minimum of 400 x 0.
  if (o.min_width || o.min_height) {
    GdkGeometry hints{};
    hints.min_width = o.min_width.value_or(0);
    hints.min_height = o.min_height.value_or(0);
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w->window, o.resizable);
  gtk_window_set_decorated(w->window, o.decorations);
  gtk_window_set_deletable(w->window, o.closable);
  gtk_window_set_keep_above(w->window, o.always_on_top);
  // accept_focus decides whether the window may take the keyboard focus at all; focus_on_map,
  // whether it asks for it when it appears.
  gtk_window_set_accept_focus(w->window, o.focusable);
  gtk_window_set_focus_on_map(w->window, o.focus);
  if (o.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  // A window that cannot be resized takes its content's size: give it the configured one.
  if (!o.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), o.width, o.height);
  // The view is shown even when the window is to stay hidden, since a later show() makes only the
  // toplevel visible.
  gtk_widget_show(GTK_WIDGET(w->view));

  g_signal_connect(w->window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());
  g_signal_connect(w->window, "configure-event", G_CALLBACK(&Impl::on_configure), w.get());
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(&Impl::on_window_state), w.get());
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), w.get());

  // Loading starts whether or not the window is shown, so a hidden window can have its page ready
  // before show().
  webkit_web_view_load_uri(w->view, page_url(o.url).c_str());
  if (o.visible) gtk_widget_show(GTK_WIDGET(w->window));
  // From here on find() knows the window; until this line the label counts as unknown.
  impl_->windows.emplace(o.label, std::move(w));
  return true;
}

bool WebviewHost::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

std::vector<std::string> WebviewHost::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : impl_->windows) labels.push_back(label);
  return labels;
}

// An unknown label is ignored without a sign, here and in the other window setters.
void WebviewHost::show(std::string_view label) {
  if (auto* w = impl_->find(label)) gtk_widget_show(GTK_WIDGET(w->window));
}

void WebviewHost::hide(std::string_view label) {
  if (auto* w = impl_->find(label)) gtk_widget_hide(GTK_WIDGET(w->window));
}

// gtk_window_present also shows a hidden window, besides bringing it forward and asking for the
// focus.
void WebviewHost::focus(std::string_view label) {
  if (auto* w = impl_->find(label)) gtk_window_present(w->window);
}

void WebviewHost::raise(std::string_view label) {
  auto* w = impl_->find(label);
  // There is no GdkWindow until the window has been realized, so raising one that was never shown
  // does nothing.
  GdkWindow* g = w ? gtk_widget_get_window(GTK_WIDGET(w->window)) : nullptr;
  if (g) gdk_window_raise(g);
}

void WebviewHost::unminimize(std::string_view label) {
  if (auto* w = impl_->find(label)) gtk_window_deiconify(w->window);
}

void WebviewHost::close(std::string_view label) {
  if (auto* w = impl_->find(label)) {
    w->closing = true;
    // The destroy signal fires inside this call, so `w` is already freed when it returns and the
    // `destroyed` event has been sent.
    gtk_widget_destroy(GTK_WIDGET(w->window));  // on_destroy forgets it
  }
}

void WebviewHost::set_title(std::string_view label, std::string_view title) {
  if (auto* w = impl_->find(label)) gtk_window_set_title(w->window, std::string(title).c_str());
}

void WebviewHost::set_position(std::string_view label, int x, int y) {
  if (auto* w = impl_->find(label)) gtk_window_move(w->window, x, y);
}

void WebviewHost::set_size(std::string_view label, int width, int height) {
  if (auto* w = impl_->find(label)) gtk_window_resize(w->window, width, height);
}

// Centers on the primary monitor, which need not be the one the window is on. With no display or
// monitor the window stays where it is.
void WebviewHost::center(std::string_view label) {
  auto* w = impl_->find(label);
  if (!w) return;
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display may name no primary monitor; the first one then stands in.
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // The monitor's origin is added because positions count across the whole desktop. For 800x600 on
  // a 1920x1080 monitor at 1920,0: x = 1920 + 560 = 2480, y = 240. A window larger than the
  // monitor overhangs equally on both sides.
  gtk_window_move(w->window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void WebviewHost::set_maximized(std::string_view label, bool maximized) {
  if (auto* w = impl_->find(label)) maximized ? gtk_window_maximize(w->window) : gtk_window_unmaximize(w->window);
}

void WebviewHost::set_fullscreen(std::string_view label, bool fullscreen) {
  if (auto* w = impl_->find(label)) fullscreen ? gtk_window_fullscreen(w->window) : gtk_window_unfullscreen(w->window);
}

void WebviewHost::set_opacity(std::string_view label, double opacity) {
  if (auto* w = impl_->find(label)) gtk_widget_set_opacity(GTK_WIDGET(w->window), opacity);
}

std::optional<Rect> WebviewHost::bounds(std::string_view label) const {
  auto* w = impl_->find(label);
  if (!w) return std::nullopt;
  Rect r;
  gtk_window_get_position(w->window, &r.x, &r.y);
  gtk_window_get_size(w->window, &r.width, &r.height);
  return r;
}

namespace {
// GTK 3 windows have no getter for the fullscreen and minimized states, so they are read from the
// GdkWindow. Before that exists the result is 0, and both states read as false.
GdkWindowState window_state(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
}
}  // namespace

bool WebviewHost::is_visible(std::string_view label) const {
  auto* w = impl_->find(label);
  // Reflects show and hide only: a minimized window still counts as visible.
  return w && gtk_widget_get_visible(GTK_WIDGET(w->window));
}

bool WebviewHost::is_maximized(std::string_view label) const {
  auto* w = impl_->find(label);
  return w && gtk_window_is_maximized(w->window);
}

bool WebviewHost::is_fullscreen(std::string_view label) const {
  auto* w = impl_->find(label);
  return w && (window_state(w->window) & GDK_WINDOW_STATE_FULLSCREEN);
}

bool WebviewHost::is_minimized(std::string_view label) const {
  auto* w = impl_->find(label);
  return w && (window_state(w->window) & GDK_WINDOW_STATE_ICONIFIED);
}

void WebviewHost::navigate(std::string_view label, std::string_view url) {
  // Takes the same short forms as WindowOptions::url. The old page's listeners and `loaded` flag
  // are reset by on_load_changed as the load proceeds.
  if (auto* w = impl_->find(label)) webkit_web_view_load_uri(w->view, page_url(url).c_str());
}

void WebviewHost::evaluate(std::string_view label, std::string_view script) {
  if (auto* w = impl_->find(label)) {
    // The length is passed, so the script need not end in a null character. With no callback, the
    // result and any script error are dropped, and the call returns without waiting.
    webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

std::string WebviewHost::url(std::string_view label) const {
  auto* w = impl_->find(label);
  const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
  return uri ? uri : "";
}

bool WebviewHost::is_loaded(std::string_view label) const {
  auto* w = impl_->find(label);
  return w && w->loaded;
}

// For an unknown label `then` runs at once, inside this call; otherwise it runs later from the
// main loop. Callers must cope with both.
void WebviewHost::when_drawn(std::string_view label, std::function<void()> then) {
  auto* w = impl_->find(label);
  if (!w) {
    then();
    return;
  }
  // on_frames_done takes over the heap copy of `then`. The window's cancellable makes it run even
  // if the window goes before a frame is drawn.
  webkit_web_view_call_async_javascript_function(
      w->view, kAfterFirstFrame.data(), static_cast<gssize>(kAfterFirstFrame.size()), nullptr, nullptr, nullptr,
      w->cancel, on_frames_done, new std::function<void()>(std::move(then)));
}

std::vector<MonitorInfo> WebviewHost::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  // May be null, in which case no entry is marked as primary.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const char* model = gdk_monitor_get_model(m);
    out.push_back(
        {model ? model : "", Rect{g.x, g.y, g.width, g.height}, gdk_monitor_get_scale_factor(m), m == primary});
  }
  return out;
}

void WebviewHost::emit(std::string_view event, std::string_view payload_json) {
  // Goes over a copy of the labels, and emit_to looks each one up again, so a window that goes
  // meanwhile is skipped.
  for (const std::string& label : window_labels()) emit_to(label, event, payload_json);
}

void WebviewHost::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  auto* w = impl_->find(label);
  if (!w) return;
  // Checked first, so pages that do not listen are not made to run a script for each event.
  const bool listening =
      std::any_of(w->listeners.begin(), w->listeners.end(), [&](const auto& kv) { return kv.second == event; });
  if (!listening) return;
  // The event "saved" with payload {"id":3} runs __dispatch("saved",{"id":3}) on the page's
  // __VANTO__ object. The && makes the script do nothing on a page that lacks the object.
  std::string script = "window.__VANTO__&&window.__VANTO__.__dispatch(";
  json::append_string(script, event);
  script += ",";
  // The payload is inserted as it stands, so it must be valid JSON; an empty one becomes null.
  script += payload_json.empty() ? std::string_view("null") : payload_json;
  script += ");";
  evaluate(label, script);
}

bool WebviewHost::set_tray(std::string_view tooltip, const std::vector<TrayItem>& items) {
  // The handler is looked up at each choice; the callback holds `this`, so the host must outlive
  // the tray's menu.
  return impl_->tray.show(tooltip, items, impl_->icon_path, [this](std::string_view id) {
    if (impl_->handlers.on_menu_event) impl_->handlers.on_menu_event(id);
  });
}

void WebviewHost::set_tray_item_label(std::string_view id, std::string_view label) { impl_->tray.set_label(id, label); }

void WebviewHost::set_tray_tooltip(std::string_view tooltip) { impl_->tray.set_tooltip(tooltip); }

bool WebviewHost::open_url(std::string_view url) {
  GError* error = nullptr;
  // The URL is copied to get a terminated string. The error's details are dropped and the caller
  // learns only that it failed.
  const gboolean ok = g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

void WebviewHost::message_dialog(std::string_view title, std::string_view message, bool warning,
                                 std::string_view ok_label, std::string_view cancel_label,
                                 std::function<void(bool)> done) {
  impl_->dialogs.message(nullptr, title, message, warning, ok_label, cancel_label, std::move(done));
}

int WebviewHost::run() {
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  return impl_->exit_status;
}

// Stores the status for run() to return. Outside the loop nothing more happens, because
// gtk_main_quit needs a running loop.
void WebviewHost::exit(int status) {
  impl_->exit_status = status;
  if (impl_->running) gtk_main_quit();
}

void WebviewHost::request_exit(std::optional<int> code) {
  // Posted so that the handler and exit() run on the GUI thread, whichever thread asked. The
  // handler sees the optional itself and can tell a request without a code from one with code 0;
  // only exit() turns a missing code into 0.
  gui_.post([this, code] {
    if (impl_->handlers.on_exit_requested && impl_->handlers.on_exit_requested(code)) return;
    exit(code.value_or(0));
  });
}

void WebviewHost::restart() {
  // Set before the request is posted, so the loop cannot end for this request with the flag still
  // unset.
  impl_->restart_requested = true;
  request_exit(kRestartExitCode);
}

bool WebviewHost::restart_requested() const { return impl_->restart_requested; }

}  // namespace vanto
