// The host layer with real windows under Xvfb (each test runs in a process
// of its own, started by tests/support/with_xvfb.sh under CTest).
#include "platform/webview_host.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "common/json/writer.h"
#include "config/app_config.h"
#include "config/asset_store.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

// A tiny HTTP server on one address, answering every request with "pong"
// and a CORS header, on a thread of its own.
class PongServer {
 public:
  // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then reads
  // back. If bind or listen fails, port_ stays 0 and no thread starts, so callers check port()
  // before they use the server.
  explicit PongServer(const char* address) {
    // Close-on-exec keeps the listening socket out of programs that the process starts.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // The port comes back in network byte order.
    port_ = ntohs(a.sin_port);
    // Started last, when fd_ and port_ are already set. The thread serves one connection after
    // another.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // The way out of the loop: accept fails once the destructor has shut the socket down.
        if (c < 0) return;
        // The request is read once and not looked at, so path and method make no difference to the
        // answer.
        char buf[4096];
        (void)::read(c, buf, sizeof buf);
        // Content-Length has to match the body, 4 bytes for "pong". The array also holds a
        // terminating zero, which the write leaves out by sending one byte less than its size.
        const char reply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
            "Content-Length: 4\r\nConnection: close\r\n\r\npong";
        (void)::write(c, reply, sizeof reply - 1);
        ::close(c);
      }
    });
  }
  // On Linux, shutdown makes a blocked accept return with an error, which ends the loop. Closing
  // alone would not wake it, and join would wait without end. The thread is joinable only if the
  // constructor got as far as starting it.
  ~PongServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A test puts its pages into pages_, opens a window on one of them and waits for what the page
// sends through "report". The commands here are the fixture's own, so these tests need no
// dispatcher. Tests that need a data folder or a service origin replace host_ with another one
// from make_host().
class WebviewHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  WebviewHostTest() { host_ = make_host({}); }

  // The handlers use the fixture's members through this, so successive hosts share the same pages
  // and reports.
  std::unique_ptr<WebviewHost> make_host(WebsiteDataFolders website_data, std::string service_origin = {}) {
    WebviewHost::Handlers h;
    // Captured by value, since the handler is used long after the parameter is gone.
    h.service_origin = [service_origin] { return service_origin; };
    h.serve = [this](std::string_view path) { return serve(path); };
    // A name that is not listed here, such as "nope", never reaches the invoke handler; the page
    // gets "not found".
    h.is_command = [](std::string_view key) { return key == "echo" || key == "fail" || key == "report"; };
    h.check_grant = [](std::string_view key, std::string_view window, bool local) -> std::expected<void, std::string> {
      // A window other than "main" may only report and start or stop listening. With the label
      // "other", "echo" is refused while "report" goes through, so the page can still tell what
      // happened. A page that is not local is refused everything.
      const bool everyone = key == "report" || key == "plugin:event|listen" || key == "plugin:event|unlisten";
      if (local && (everyone || window == "main")) return {};
      return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
    };
    h.invoke = [this](HostCall call) {
      if (call.command == "echo") {
        // The arguments go back as the JSON text they came as, so the page sees whether they
        // survived the trip both ways.
        call.resolve(call.args_json());
      } else if (call.command == "fail") {
        call.resolve(std::unexpected("it failed"));
      } else {
        // What remains is "report", since is_command lets no other name through. Each member is
        // stored under its own name, and a repeated name replaces the earlier value.
        auto v = json::parse(call.args_json());
        if (v && v->is_object()) {
          for (const auto& m : v->as_object()) reports_[std::string(m.key())] = m.value();
        }
        call.resolve(std::string("null"));
      }
    };
    h.app_version = [] { return std::string("9.9.9"); };
    return std::make_unique<WebviewHost>(std::move(h), std::move(website_data));
  }

  // Answers either from the packed assets, under the program's real security policy, or from the
  // pages a test has set up.
  SchemeResponse serve(std::string_view path) {
    if (path.starts_with("/assets/")) {
      // Cutting 7 characters takes off "/assets" and keeps the slash: "/assets/splash.html" is
      // looked up as "/splash.html".
      AssetResponse r = serve_app_asset(*store_, path.substr(7), build_app_config().security_policy);
      SchemeResponse s{r.status, r.body, r.mime_type, r.headers};
      for (const auto& [k, v] : r.headers) {
        // Kept so that a test can compare the header with the page. It holds the policy of the
        // asset served last.
        if (k == "Content-Security-Policy") served_csp_ = v;
      }
      return s;
    }
    auto it = pages_.find(std::string(path));
    if (it == pages_.end()) return {404, "not found", "text/plain", {}};
    return {200, it->second.first, "text/html", it->second.second};
  }

  // Has to come before open(), or the window is answered with 404. Setting a path again replaces
  // its page.
  void page(std::string path, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    pages_[std::move(path)] = {std::move(body), std::move(headers)};
  }

  // The assertion ends only this helper, not the test that called it.
  void open(std::string label, std::string url) {
    WindowOptions o;
    o.label = std::move(label);
    o.url = std::move(url);
    // The select test finds its window by this title.
    o.title = "test";
    o.width = 400;
    o.height = 300;
    ASSERT_TRUE(host_->create_window(o));
  }

  // Runs the GTK loop until the page reported `key` (or the time is up).
  const json::Value* wait_for(const std::string& key, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!reports_.contains(key) && std::chrono::steady_clock::now() < until) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto it = reports_.find(key);
    return it == reports_.end() ? nullptr : &it->second;
  }

  // The time-out text is not JSON, so it matches no expected value and names the missing key in
  // the failure.
  std::string text(const std::string& key) {
    const json::Value* v = wait_for(key);
    return v ? json::to_compact(*v) : "<no report of " + key + ">";
  }

  std::unique_ptr<WebviewHost> host_;
  // Path to body and response headers.
  std::map<std::string, std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> pages_;
  std::map<std::string, json::Value> reports_;
  std::string served_csp_;
  std::unique_ptr<AssetStore> store_ = std::make_unique<AssetStore>(packed_assets());
};

TEST_F(WebviewHostTest, CommandsAnswerWithValuesAndErrorTexts) {
  // The four outcomes are gathered in one object and sent as one report, so a single comparison
  // covers them.
  page("/bridge.html", R"(<html><body><script>
    (async () => {
      const r = {};
      r.echo = await __VANTO__.invoke('echo', {a: 1, s: 'x'});
      try { await __VANTO__.invoke('fail'); } catch (e) { r.fail = e; }
      try { await __VANTO__.invoke('nope'); } catch (e) { r.nope = e; }
      r.version = await __VANTO__.app.version();
      await __VANTO__.invoke('report', {bridge: r});
    })();
  </script></body></html>)");
  open("main", "/bridge.html");
  // The errors arrive as plain strings. A JavaScript Error object would turn into {} when written
  // as JSON.
  EXPECT_EQ(text("bridge"),
            R"({"echo":{"a":1,"s":"x"},"fail":"it failed","nope":"Command nope not found","version":"9.9.9"})");
}

TEST_F(WebviewHostTest, AWindowWithoutTheGrantIsRefused) {
  page("/other.html", R"(<html><body><script>
    __VANTO__.invoke('echo', {}).then(() => __VANTO__.invoke('report', {refused: 'no'}),
                                      e => __VANTO__.invoke('report', {refused: e}));
  </script></body></html>)");
  // The label alone causes the refusal: check_grant lets "echo" through for "main".
  open("other", "/other.html");
  EXPECT_EQ(text("refused"), R"("Command echo not allowed by ACL")");
}

TEST_F(WebviewHostTest, EventsReachListeningPages) {
  page("/events.html", R"(<html><body><script>
    (async () => {
      await __VANTO__.listen('ping', p => __VANTO__.invoke('report', {ping: p}));
      const off = await __VANTO__.listen('gone', p => __VANTO__.invoke('report', {gone: p}));
      await off();
      await __VANTO__.invoke('report', {listening: true});
    })();
  </script></body></html>)");
  open("main", "/events.html");
  // The page reports this after both listen calls and the unlisten have finished. An event sent
  // earlier could be missed, or could still find the "gone" listener.
  ASSERT_NE(wait_for("listening"), nullptr);
  // Sent before "ping", so the wait for "ping" also gives a stray "gone" time to show up.
  host_->emit("gone", R"("should not arrive")");
  host_->emit_to("main", "ping", R"({"n":7})");
  EXPECT_EQ(text("ping"), R"({"n":7})");
  EXPECT_FALSE(reports_.contains("gone"));
}

TEST_F(WebviewHostTest, ThePolicyHeaderBlocksInlineScriptsWithoutItsNonce) {
  // The first script has no nonce and must be blocked, which leaves inlineRan undefined and the
  // report false. The second carries the nonce that the header names. Its report also shows that
  // the bridge works under such a policy.
  page("/csp.html", R"(<html><body>
    <script>window.inlineRan = true;</script>
    <script nonce="42">__VANTO__.invoke('report', {csp: {inlineRan: !!window.inlineRan}});</script>
  </body></html>)",
       {{"Content-Security-Policy", "default-src 'self'; script-src 'self' 'nonce-42'"}});
  open("main", "/csp.html");
  EXPECT_EQ(text("csp"), R"({"inlineRan":false})");
}

TEST_F(WebviewHostTest, TheStyleNonceInTheHeaderIsTheOneInThePage) {
  // This page is one of the program's assets and does not report by itself, so the test runs a
  // script in it from outside.
  open("main", "/assets/splash.html");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The host has no URL for the window until loading has begun.
  while (host_->url("main").empty() && std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, FALSE);
  // A script that runs before the page is complete evaluates to false and reports nothing, so it
  // is sent again. Up to 200 rounds with a 20 ms sleep each give the page at least 4 seconds.
  for (int i = 0; i < 200 && !reports_.contains("nonce"); ++i) {
    host_->evaluate("main",
                    "document.readyState === 'complete' && __VANTO__.invoke('report', "
                    "{nonce: document.querySelector('style').nonce})");
    for (int k = 0; k < 50; ++k) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Covers a report that is still on its way when the loop ends.
  const json::Value* nonce = wait_for("nonce");
  ASSERT_NE(nonce, nullptr);
  ASSERT_TRUE(nonce->is_string());
  // An element without a nonce gives an empty string here, not null.
  ASSERT_FALSE(nonce->as_string().empty());
  // The quotes belong to the header's syntax, so the whole nonce has to match and not just its
  // beginning.
  EXPECT_NE(served_csp_.find("'nonce-" + std::string(nonce->as_string()) + "'"), std::string::npos) << served_csp_;
}

TEST_F(WebviewHostTest, PagesReachPlainHttpServersOnLoopback) {
  // Stays alive until the end of the test, so it can answer for as long as the page may ask.
  PongServer server("127.0.0.1");
  ASSERT_GT(server.port(), 0);
  // The page and the server have different origins, so the fetch depends on the server's CORS
  // header as well. A failed fetch is reported as text, which shows the reason instead of a
  // time-out.
  page("/fetch.html", "<html><body><script>fetch('http://127.0.0.1:" + std::to_string(server.port()) +
                          "/ping').then(r => r.text()).then(t => __VANTO__.invoke('report', {fetched: t}),"
                          " e => __VANTO__.invoke('report', {fetched: String(e)}));</script></body></html>");
  open("main", "/fetch.html");
  EXPECT_EQ(text("fetched"), R"("pong")");
}

// Another laptop's LAN server at a private address: a veth pair into a
// network namespace this test makes, with the server inside it.
TEST_F(WebviewHostTest, PagesReachPlainHttpServersAtAPrivateAddress) {
  // Creating network namespaces and interfaces takes root, and the commands below need the ip
  // tool.
  if (::geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip";
  // The process id keeps the names of runs on one machine apart.
  const std::string ns = "vanto-t" + std::to_string(::getpid());
  // The remainder leaves at most five digits, so 1234567 gives "vh34567". That stays well within
  // the 15 characters Linux allows for an interface name.
  const std::string host_if = "vh" + std::to_string(::getpid() % 100000);
  const std::string peer_if = "vp" + std::to_string(::getpid() % 100000);
  const std::string setup = "ip netns add " + ns + " && ip link add " + host_if + " type veth peer name " + peer_if +
                            " && ip link set " + peer_if + " netns " + ns + " && ip addr add 10.213.7.1/30 dev " +
                            host_if + " && ip link set " + host_if + " up && ip -n " + ns +
                            " addr add 10.213.7.2/30 dev " + peer_if + " && ip -n " + ns + " link set " + peer_if +
                            " up && ip -n " + ns + " link set lo up";
  if (std::system(setup.c_str()) != 0) {
    // Setup may have stopped halfway, so both removals are tried whatever the other one does, and
    // their complaints are dropped.
    std::system(("ip netns del " + ns + " 2>/dev/null; ip link del " + host_if + " 2>/dev/null").c_str());
    GTEST_SKIP() << "network namespaces are not available here";
  }
  // The trailing & lets the shell return while the server keeps running. Its process id goes into
  // a file, since the later cleanup runs in another shell.
  const std::string server = "ip netns exec " + ns +
                             " /usr/bin/python3 -c \"import http.server as h\n"
                             "class H(h.BaseHTTPRequestHandler):\n"
                             "  def do_GET(s):\n"
                             "    s.send_response(200); s.send_header('Access-Control-Allow-Origin','*'); "
                             "s.end_headers(); s.wfile.write(b'lan')\n"
                             "  def log_message(s,*a): pass\n"
                             "h.HTTPServer(('10.213.7.2', 50180), H).serve_forever()\" & echo $! > /tmp/" +
                             ns + ".pid";
  // Success means only that the shell got through its commands, not that the server is listening
  // yet.
  ASSERT_EQ(std::system(server.c_str()), 0);
  // The page therefore tries up to 50 times with 100 ms between tries, about 5 seconds of waiting,
  // before it reports "unreachable".
  page("/lan.html",
       "<html><body><script>(async () => {"
       "for (let i = 0; i < 50; i++) { try { const r = await fetch('http://10.213.7.2:50180/api/lan/info');"
       " await __VANTO__.invoke('report', {lan: await r.text()}); return; }"
       " catch (e) { await new Promise(ok => setTimeout(ok, 100)); } }"
       "__VANTO__.invoke('report', {lan: 'unreachable'}); })();</script></body></html>");
  open("main", "/lan.html");
  // Read first and compared last, so that server, namespace and interface are removed even when
  // the answer is wrong.
  const std::string got = text("lan");
  std::system(("kill $(cat /tmp/" + ns + ".pid) 2>/dev/null; rm -f /tmp/" + ns + ".pid; ip netns del " + ns +
               "; ip link del " + host_if + " 2>/dev/null")
                  .c_str());
  EXPECT_EQ(got, R"("lan")");
}

// Names of the files under a folder, relative to it.
std::vector<std::string> files_under(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be read ends the loop instead of
  // throwing, and the result is an empty list.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  return out;
}

TEST_F(WebviewHostTest, PagesStorageOutlivesTheHostInItsDataFolder) {
  const testing::TempDir dir;
  // Both hosts are given these folders, so anything the second one finds must have come through
  // the disk.
  const WebsiteDataFolders folders = website_data_folders_under(dir.path() / "webview");
  // Writes both stores once, then reports what it finds in them.
  page("/storage.html", R"(<html><body><script>
    (async () => {
      const db = await new Promise((ok, bad) => {
        const r = indexedDB.open('kept', 1);
        r.onupgradeneeded = () => r.result.createObjectStore('things');
        r.onsuccess = () => ok(r.result);
        r.onerror = () => bad(r.error);
      });
      const store = (mode) => db.transaction('things', mode).objectStore('things');
      const read = () => new Promise(ok => { const g = store('readonly').get('one'); g.onsuccess = () => ok(g.result ?? null); });
      const found = {local: localStorage.getItem('kept'), indexed: await read()};
      if (found.local === null) {
        localStorage.setItem('kept', 'local value');
        await new Promise((ok, bad) => {
          const t = db.transaction('things', 'readwrite');
          t.objectStore('things').put('indexed value', 'one');
          t.oncomplete = ok;
          t.onerror = () => bad(t.error);
        });
      }
      await __VANTO__.invoke('report', {found});
    })().catch(e => __VANTO__.invoke('report', {found: String(e)}));
  </script></body></html>)");

  // Replaces the host from the constructor, which was given no folders.
  host_ = make_host(folders);
  open("main", "/storage.html");
  // Both stores are empty on the first visit. The page reads before it writes, so it reports nulls
  // and then holds the values for the next visit.
  EXPECT_EQ(text("found"), R"({"indexed":null,"local":null})");

  // The first host goes before the second is made, so the two do not have the folder open
  // together. The turns of the loop let GTK finish what the teardown left pending.
  host_.reset();
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  // Without this, the wait below would return the first visit's report at once.
  reports_.clear();
  host_ = make_host(folders);
  open("main", "/storage.html");
  EXPECT_EQ(text("found"), R"({"indexed":"indexed value","local":"local value"})");

  const std::vector<std::string> files = files_under(folders.data);
  // The names are searched as part of the whole relative path, so a folder of that name counts
  // too.
  const auto has = [&](std::string_view part) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.find(part) != f.npos; });
  };
  EXPECT_TRUE(has("localstorage") && has("IndexedDB")) << ::testing::PrintToString(files);
}

TEST_F(WebviewHostTest, WindowsByLabel) {
  page("/blank.html", "<html><body></body></html>");
  WindowOptions o;
  o.label = "splash";
  o.url = "/blank.html";
  o.title = "vanto";
  o.width = 320;
  o.height = 180;
  // Created hidden, so the checks below can tell creating a window from showing it.
  o.visible = false;
  o.decorations = false;
  o.resizable = false;
  ASSERT_TRUE(host_->create_window(o));
  // The label is taken, so the same options are refused and the first window stays as it is.
  EXPECT_FALSE(host_->create_window(o)) << "one window per label";
  EXPECT_TRUE(host_->has_window("splash"));
  EXPECT_FALSE(host_->is_visible("splash"));
  host_->show("splash");
  EXPECT_TRUE(host_->is_visible("splash"));
  EXPECT_FALSE(host_->monitors().empty());
  host_->close("splash");
  // Gives the loop a chance to carry out the closing before the label is looked up again.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(host_->has_window("splash"));
}

TEST_F(WebviewHostTest, PagesSendTheServiceRequestsToTheOriginTheHostIsGiven) {
  PongServer service("127.0.0.1");
  ASSERT_GT(service.port(), 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
  // The origin holds a port known only now, so the host has to be made anew with it.
  host_ = make_host({}, origin);
  // A POST without a body or special headers needs no preflight request, so the small server's one
  // fixed answer is enough.
  page("/origin.html", R"(<html><body><script>
    (async () => {
      const origin = __VANTO__.serviceOrigin;
      const answer = await fetch(origin + '/api/sign-in', {method: 'POST'}).then(r => r.text(), e => String(e));
      await __VANTO__.invoke('report', {origin: {origin, answer}});
    })();
  </script></body></html>)");
  open("main", "/origin.html");
  // The page reports the origin it was given along with the answer it got there, so a wrong origin
  // and a failed request look different.
  EXPECT_EQ(text("origin"), R"({"answer":"pong","origin":")" + origin + R"("})");
}

namespace {
// The menu items of the open popup menus, as their labels show them.
std::vector<std::string> popup_menu_labels(std::vector<GtkWidget*>* items = nullptr) {
  std::vector<std::string> labels;
  // The list belongs to the caller but its widgets do not, so only the list is freed.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    // GTK puts a popup menu into a toplevel window of its own, as that window's child.
    GtkWidget* child = GTK_IS_BIN(t->data) ? gtk_bin_get_child(GTK_BIN(t->data)) : nullptr;
    // A menu that has been closed may still exist, so only mapped ones count as open.
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* e = entries; e; e = e->next) {
      GtkWidget* label = GTK_IS_BIN(e->data) ? gtk_bin_get_child(GTK_BIN(e->data)) : nullptr;
      // An entry without a plain label gives an empty string, which keeps labels and items at the
      // same index.
      labels.emplace_back(label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "");
      // The widgets are borrowed and can be used only while the menu exists.
      if (items) items->push_back(GTK_WIDGET(e->data));
    }
    g_list_free(entries);
  }
  g_list_free(toplevels);
  return labels;
}

// GTK's warnings, as they are written (GTK logs structured, past any
// handler set by domain). The writer can be set once per process.
std::vector<std::string>& gtk_warnings() {
  static std::vector<std::string> seen;
  // A static is initialised once, so repeated calls do not set the writer again, which GLib does
  // not allow.
  static const bool installed = [] {
    g_log_set_writer_func(
        +[](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
          bool gtk = false;
          const char* message = nullptr;
          // The fields may come in any order, so all of them are read before the message is
          // judged.
          for (gsize i = 0; i < n; ++i) {
            if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
              gtk = g_strcmp0(static_cast<const char*>(fields[i].value), "Gtk") == 0;
            if (g_strcmp0(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
          }
          // The text is copied, since the fields are valid only during the call.
          if (gtk && (level & G_LOG_LEVEL_WARNING) && message) seen.emplace_back(message);
          // Passing the record on keeps the normal log output as well.
          return g_log_writer_default(level, fields, n, nullptr);
        },
        nullptr, nullptr);
    return true;
  }();
  (void)installed;
  return seen;
}
}  // namespace

TEST_F(WebviewHostTest, ASelectsPopupShowsGroupLabelsAsTheyAreWritten) {
  // The popup opens on a real click: GTK's synthetic events do not reach the page.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  // The first call also installs the writer, so this has to happen before the page opens.
  gtk_warnings().clear();
  // The labels hold & and < because these have a meaning in Pango markup: a label set as markup
  // from such text fails with a GTK warning. The page also reports where to click, 5 pixels in
  // from the left edge of the select and halfway down.
  page("/select.html", R"(<html><body><select id="s">
      <option value="">-</option>
      <optgroup label="Nearby & common"><option value="GBR">United Kingdom</option></optgroup>
      <optgroup label="All <countries>"><option value="FRA">France &amp; more</option></optgroup>
    </select><script>
      const s = document.getElementById('s');
      s.addEventListener('change', () => __VANTO__.invoke('report', {chosen: s.value}));
      const r = s.getBoundingClientRect();
      __VANTO__.invoke('report', {at: [Math.round(r.left + 5), Math.round(r.top + r.height / 2)]});
    </script></body></html>)");
  open("main", "/select.html");
  const json::Value* at = wait_for("at");
  ASSERT_TRUE(at && at->is_array() && at->as_array().size() == 2);
  const int x = static_cast<int>(at->as_array()[0].as_int64());
  const int y = static_cast<int>(at->as_array()[1].as_int64());
  // A click on the select, as the pointer gives it.
  GtkWidget* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    // The title is the one open() gives, and the window's child is taken as the view.
    if (GTK_IS_WINDOW(t->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), "test") == 0)
      view = gtk_bin_get_child(GTK_BIN(t->data));
  }
  g_list_free(toplevels);
  ASSERT_NE(view, nullptr);
  std::vector<std::string> labels;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A click may come before the page is ready for it, so each round clicks again until a menu
  // shows up.
  while (labels.empty() && std::chrono::steady_clock::now() < until) {
    int ox = 0, oy = 0;
    // The page's numbers count from the view's corner while xdotool wants screen positions: with
    // the view at 100 and x at 13, the pointer goes to 113. The origin is read in each round in
    // case the window has moved.
    gdk_window_get_origin(gtk_widget_get_window(view), &ox, &oy);
    const std::string click =
        "xdotool mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1 &";
    // Run in the background, because the click can take effect only while this thread turns the
    // GTK loop.
    std::system(click.c_str());
    for (int i = 0; i < 200 && labels.empty(); ++i) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      labels = popup_menu_labels();
    }
  }
  // Group labels are entries of the menu too, so "France & more" is at index 4. Its &amp; in the
  // page's source has become a plain &.
  EXPECT_EQ(labels,
            (std::vector<std::string>{"-", "Nearby & common", "United Kingdom", "All <countries>", "France & more"}));
  // Reads the same open menu again, this time for the widgets behind the labels.
  std::vector<GtkWidget*> items;
  popup_menu_labels(&items);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(gtk_widget_get_sensitive(items[1])) << "a group's label is not a choice";
  // The last argument makes GTK close the menu along with the choice.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(items[4])), items[4], TRUE);
  // The page receives the option's value, not the text shown in the menu.
  EXPECT_EQ(text("chosen"), R"("FRA")");
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(popup_menu_labels().empty()) << "the popup closes with the choice";
  // Empty only if GTK wrote no warning from the first step of this test on.
  EXPECT_EQ(gtk_warnings(), std::vector<std::string>{});
}

TEST_F(WebviewHostTest, APageIsDrawnOnlyOnceItsWindowIsShown) {
  page("/drawn.html", "<html><body><h1>drawn</h1></body></html>");
  WindowOptions o;
  o.label = "splash";
  o.url = "/drawn.html";
  o.title = "vanto";
  // Loading has to work while the window is hidden, since the next step waits for it.
  o.visible = false;
  ASSERT_TRUE(host_->create_window(o));
  // One deadline for both waits, so the time spent loading also counts against the drawing below.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!host_->is_loaded("splash") && std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(host_->is_loaded("splash"));

  bool drawn = false;
  // Registered after loading but before showing, so a callback that came with loading alone would
  // be caught.
  host_->when_drawn("splash", [&] { drawn = true; });
  // The loop keeps turning for half a second, so a drawing that was pending would have time to
  // arrive.
  const auto hidden_for = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < hidden_for) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(drawn) << "a hidden window draws nothing";
  // The callback was registered once, so it must have outlasted the hidden time to fire now.
  host_->show("splash");
  while (!drawn && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace vanto
