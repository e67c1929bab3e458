// The strip view in a real window under Xvfb: its page reads the cached
// payload through the dispatcher and receives later pushes as events.
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "common/json/writer.h"
#include "config/app_config.h"
#include "config/permissions.h"
#include "platform/webview_host.h"
#include "shell/app_handle.h"
#include "shell/dispatcher.h"
#include "shell/shell_states.h"
#include "shell/strip_view.h"

namespace vanto {
namespace {

// The application as the shell sees it, over a real host whose pages are
// the test's own.
class HostApp : public AppHandle {
 public:
  explicit HostApp(WebviewHost::Handlers h) : host_(std::move(h)) {}

  // The GUI thread and the dialogs are the host's own, while runtime, services and config are
  // members here. The window calls below go straight to the host, so what shell code does through
  // AppHandle shows up in a real window.
  GuiThread& gui() override { return host_.gui(); }
  Runtime& runtime() override { return runtime_; }
  ProgramServices& services() override { return services_; }
  Dialogs& dialogs() override { return host_.dialogs(); }
  const AppConfig& config() const override { return config_; }

  bool has_window(std::string_view l) const override { return host_.has_window(l); }
  bool create_window(const WindowOptions& o) override { return host_.create_window(o); }
  void show_window(std::string_view l) override { host_.show(l); }
  void hide_window(std::string_view l) override { host_.hide(l); }
  void focus_window(std::string_view l) override { host_.focus(l); }
  void unminimize_window(std::string_view l) override { host_.unminimize(l); }
  void close_window(std::string_view l) override { host_.close(l); }
  void set_window_title(std::string_view l, std::string_view t) override { host_.set_title(l, t); }
  std::optional<Rect> window_bounds(std::string_view l) const override { return host_.bounds(l); }
  bool is_visible(std::string_view l) const override { return host_.is_visible(l); }
  void set_window_position(std::string_view l, int x, int y) override { host_.set_position(l, x, y); }
  void set_window_size(std::string_view l, int w, int h) override { host_.set_size(l, w, h); }
  void center_window(std::string_view l) override { host_.center(l); }
  bool is_maximized(std::string_view l) const override { return host_.is_maximized(l); }
  bool is_fullscreen(std::string_view l) const override { return host_.is_fullscreen(l); }
  bool is_minimized(std::string_view l) const override { return host_.is_minimized(l); }
  void set_maximized(std::string_view l, bool on) override { host_.set_maximized(l, on); }
  void set_fullscreen(std::string_view l, bool on) override { host_.set_fullscreen(l, on); }
  void navigate(std::string_view l, std::string_view url) override { host_.navigate(l, url); }
  std::vector<MonitorInfo> monitors() const override { return host_.monitors(); }
  void emit(std::string_view e, std::string_view p) override { host_.emit(e, p); }
  void emit_to(std::string_view l, std::string_view e, std::string_view p) override { host_.emit_to(l, e, p); }
  bool set_tray(std::string_view t, const std::vector<TrayItem>& items) override { return host_.set_tray(t, items); }
  void set_tray_item_label(std::string_view id, std::string_view l) override { host_.set_tray_item_label(id, l); }
  void set_tray_tooltip(std::string_view t) override { host_.set_tray_tooltip(t); }
  void exit(int status) override { host_.exit(status); }
  void request_exit(std::optional<int> code) override { host_.request_exit(code); }
  void restart() override { host_.restart(); }

  // Not part of AppHandle: it lets a test ask the host directly what became of a window.
  WebviewHost& host() { return host_; }

 private:
  // Declared first, so it is built before the runtime and the services and destroyed after them.
  WebviewHost host_;
  Runtime runtime_{2, 2};
  ProgramServices services_;
  AppConfig config_ = build_app_config();
};

// The board page: reads the cache, then listens for pushes.
constexpr std::string_view kBoardPage = R"(<html><body><script>
  (async () => {
    const ready = {href: location.href};
    ready.cached = await __VANTO__.invoke('stripview_get_pistes', {competitionId: 'c1'});
    ready.other = await __VANTO__.invoke('stripview_get_pistes', {competitionId: 'c2'});
    await __VANTO__.listen('stripview-pistes', p => __VANTO__.invoke('report', {pushed: p}));
    await __VANTO__.invoke('report', {ready});
  })();
</script></body></html>)";

// Joins page, dispatcher and cache for one test. A call from the page passes is_command,
// check_grant and invoke, and what the page reports lands in reports_, where report() waits for
// it. Googletest builds a new fixture object for each test, so neither the cache nor the reports
// carry over.
class StripViewWindow : public ::testing::Test {
 protected:
  // gtk_init_check returns false without a display, where gtk_init would end the process, so the
  // run fails with a message.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  StripViewWindow() {
    WebviewHost::Handlers h;
    // The match is exact, so the page loads only if the path arrives without its query. For any
    // other path the window gets the 404 text, no script runs and report() waits until its limit.
    h.serve = [](std::string_view path) -> SchemeResponse {
      if (path == "/pistes/c1") return {200, std::string(kBoardPage), "text/html", {}};
      return {404, "not found", "text/plain", {}};
    };
    // "report" is not one of the program's commands, so it has to be let through here before the
    // command table is asked.
    h.is_command = [](std::string_view key) { return key == "report" || command_table_has(key); };
    // The program's grants, and the test's own report channel.
    h.check_grant = [](std::string_view key, std::string_view window, bool local) -> std::expected<void, std::string> {
      if (key == "report" && local) return {};
      return check_command_grant(key, window, local);
    };
    // The lambda reads env_ when a call arrives, not now, so env_ may be built further down. It
    // must be set before a window opens.
    h.invoke = [this](HostCall call) {
      if (call.command == "report") {
        // Each member of the arguments becomes a report of its own: {pushed: p} is stored as
        // reports_["pushed"]. A later report under the same name replaces the earlier one.
        auto v = json::parse(call.args_json());
        if (v && v->is_object()) {
          for (const auto& m : v->as_object()) reports_[std::string(m.key())] = m.value();
        }
        // Answered even when the arguments did not parse as an object, so that the page's await
        // always ends.
        call.resolve(std::string("null"));
        return;
      }
      // Kept as a local because it is needed again below, when the dispatcher does not take the
      // call.
      auto resolve = call.resolve;
      if (!dispatch_invoke(*env_, CommandCall{call.command, call.args_json(), call.window, resolve})) {
        resolve(std::unexpected(command_not_found(call.command)));
      }
    };
    app_ = std::make_unique<HostApp>(std::move(h));
    // Put together from parts of app_, so app_ has to exist first. The member order also destroys
    // env_ before app_.
    env_ = std::make_unique<CommandEnv>(CommandEnv{app_->runtime(), app_->gui(), app_->dialogs(), app_->services()});
    // The same cache the tests hand to push_strip_pistes, so the page's command reads what a push
    // has stored.
    app_->services().strip_view = cache_;
    // The services sit inside the object this pointer leads to, and app_ already owns it. The
    // empty deleter keeps the shared pointer from deleting it a second time.
    app_->services().app = std::shared_ptr<AppHandle>(app_.get(), [](AppHandle*) {});
  }

  static bool command_table_has(std::string_view key) {
    for (std::string_view name : command_names()) {
      if (name == key) return true;
    }
    return false;
  }

  // Runs the GTK loop until the page reported `key` (or the time is up).
  std::string report(const std::string& key, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!reports_.contains(key) && std::chrono::steady_clock::now() < until) {
      // The iteration does not block, so the deadline is checked even when no event comes. The
      // short sleep keeps an idle loop from spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto it = reports_.find(key);
    // The text given on a time-out is not JSON, so a comparison fails and names the missing key.
    return it == reports_.end() ? "<no report of " + key + ">" : json::to_compact(it->second);
  }

  std::shared_ptr<StripViewCache> cache_ = std::make_shared<StripViewCache>();
  std::map<std::string, json::Value> reports_;
  std::unique_ptr<HostApp> app_;
  std::unique_ptr<CommandEnv> env_;
};

TEST_F(StripViewWindow, PageReadsTheCachedPayloadAndReceivesLaterPushes) {
  // Pushed before any window exists, so the page can get "piste 1" only by asking for the cached
  // payload.
  push_strip_pistes(*app_, *cache_, "c1", "Hall A", json::Value(json::Array{json::Value("piste 1")}));
  // A query holding another URL must not keep the page from loading.
  ASSERT_EQ(desktop_open_strip_window(*app_, " /pistes/c1?direct=1&base=http://127.0.0.1:9 ", "Board"),
            CommandResult("null"));
  EXPECT_TRUE(app_->host().is_visible("stripview"));
  // The blanks around the path are gone and the query is kept whole. Nothing was pushed for c2, so
  // its answer is null. Keys are compared in alphabetical order, although the page sets href
  // first.
  EXPECT_EQ(report("ready"), R"({"cached":{"competitionId":"c1","pistes":["piste 1"],"title":"Hall A"},)"
                             R"("href":"vanto://localhost/pistes/c1?direct=1&base=http://127.0.0.1:9","other":null})");

  // The page sends "ready" only after its listen call has finished, so this push cannot come
  // before the listener. The new piste name tells the event from the cached payload.
  push_strip_pistes(*app_, *cache_, "c1", "Hall A", json::Value(json::Array{json::Value("piste 2")}));
  EXPECT_EQ(report("pushed"), R"({"competitionId":"c1","pistes":["piste 2"],"title":"Hall A"})");
}

}  // namespace
}  // namespace vanto
