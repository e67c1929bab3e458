/*
 * Sends the strip window commands through the dispatcher and checks both the JSON answer and the
 * ordered log of window calls and events that the fake app keeps. call() posts the command to the
 * GUI thread and blocks until its reply arrives, so a test reads as a plain sequence. An app has
 * to go through install() first, which gives it the shared piste cache and a pointer to itself.
 * Tests that look at a later step note the length of the log and compare only what was added after
 * it.
 */
#include "shell/strip_view.h"

#include <future>

#include <gtest/gtest.h>

#include "shell/dispatcher.h"
#include "shell/window_state.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

// The page's calls go through the dispatcher on the GUI thread, as the host
// delivers them.
class StripView : public ::testing::Test {
 protected:
  StripView() { install(app_); }

  void install(testing::FakeApp& app) {
    app.services().strip_view = cache_;
    // The deleter does nothing because the test owns the app; an owning pointer here would delete
    // an object that lives on the stack or in the fixture.
    app.services().app = std::shared_ptr<AppHandle>(&app, [](AppHandle*) {});
  }

  CommandResult call(testing::FakeApp& app, std::string name, std::string payload, std::string window = "main") {
    const CommandEnv env{app.runtime(), app.gui(), app.dialogs(), app.services()};
    std::promise<CommandResult> answer;
    // Capturing by reference works because this frame stays blocked in get() until the reply is
    // set. For the same reason call() must not be used from the GUI thread, where the posted work
    // could never run.
    app.gui().post([&] {
      const bool found = dispatch_invoke(
          env, CommandCall{name, payload, window, [&](CommandResult r) { answer.set_value(std::move(r)); }});
      // An unknown command gets no reply from the dispatcher, so one is made up here; otherwise
      // get() would wait for ever.
      if (!found) answer.set_value(std::unexpected("not found"));
    });
    return answer.get_future().get();
  }
  CommandResult call(std::string name, std::string payload, std::string window = "main") {
    return call(app_, std::move(name), std::move(payload), std::move(window));
  }

  std::vector<std::string> calls_since(const testing::FakeApp& app, std::size_t from) {
    const auto all = app.calls();
    // Relies on the log only growing: `from` is its size at an earlier moment.
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  std::vector<std::string> calls_since(std::size_t from) { return calls_since(app_, from); }

  static std::string open_args(std::string_view url, std::string_view title) {
    std::string out = "{\"url\":";
    // append_string() adds the quotes and the escapes, so urls and titles with tabs or line breaks
    // still make valid JSON.
    json::append_string(out, url);
    out += ",\"title\":";
    json::append_string(out, title);
    return out + "}";
  }

  testing::FakeApp app_;
  std::shared_ptr<StripViewCache> cache_ = std::make_shared<StripViewCache>();
};

// A command with nothing to return succeeds with the JSON text null, which is different from an
// error and from an empty string.
const CommandResult kNull = std::string("null");

// ---- opening ----

TEST_F(StripView, OpensHiddenWithItsPropertiesThenCentresAndShowsWithoutAStore) {
  // The url is trimmed before use. The title consists of spaces and a no-break space, which counts
  // as blank, so the default title is expected.
  EXPECT_EQ(call("desktop_open_strip_window", open_args("  /pistes/c1?direct=1\t", " \u00a0 ")), kNull);
  const auto w = app_.window("stripview");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.label, "stripview");
  EXPECT_EQ(w->options.url, "vanto://localhost/pistes/c1?direct=1");
  EXPECT_EQ(w->options.title, "Live Pistes \u00b7 vanto");
  EXPECT_EQ(w->options.width, 1280);
  EXPECT_EQ(w->options.height, 720);
  EXPECT_EQ(w->options.min_width, 640);
  EXPECT_EQ(w->options.min_height, 400);
  // Created hidden and visible only at the end, so that the move to the centre is not seen on
  // screen.
  EXPECT_FALSE(w->options.visible);
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(calls_since(0),
            (std::vector<std::string>{"create stripview vanto://localhost/pistes/c1?direct=1",
                                      "center_window stripview", "show_window stripview", "focus_window stripview"}));
}

TEST_F(StripView, IsPlacedByTheWindowStoreInItsStripViewForm) {
  testing::TempDir dir;
  const std::vector<MonitorInfo> laptop_and_screen{{"l", Rect{0, 0, 1920, 1080}, 1, true},
                                                   {"e", Rect{1920, 0, 1920, 1080}, 1, false}};
  struct Case {
    const char* name;
    WindowBoundsMap saved;
    Rect bounds;
    bool fullscreen;  // a saved state is applied at once, not put off
  };
  // In the second case main was saved on the left monitor, so the right one is used: 90 % of
  // 1920x1080 is 1728x972, and centring leaves 96 and 54 at the sides, giving x = 1920 + 96 = 2016
  // and y = 54.
  const Case cases[] = {
      {"saved bounds", {{"stripview", {2000, 40, 1000, 600, false, true}}}, Rect{2000, 40, 1000, 600}, true},
      {"nothing saved: 90 % of the other monitor",
       {{"main", {0, 0, 800, 600, false, false}}},
       Rect{2016, 54, 1728, 972},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeApp app;
    install(app);
    app.set_monitors(laptop_and_screen);
    auto store = std::make_shared<WindowStateStore>(dir / "window-state.json", c.saved);
    app.services().window_state = store;
    EXPECT_EQ(call(app, "desktop_open_strip_window", open_args("/pistes/c1", "Board")), kNull);
    const auto w = app.window("stripview");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->bounds, c.bounds);
    EXPECT_EQ(w->fullscreen, c.fullscreen);
    EXPECT_TRUE(w->visible);
    // Nothing may be left for a later step: the saved flags were applied during the open, and the
    // store no longer regards the window as being restored.
    EXPECT_EQ(store->take_deferred_window_flags("stripview"), std::nullopt);
    EXPECT_FALSE(store->is_restoring("stripview"));
    // Only the tail is compared, because the placement calls before it differ between the cases.
    const auto calls = app.calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"show_window stripview", "focus_window stripview"}));
  }
}

TEST_F(StripView, OpeningAgainRetitlesBringsForwardAndTellsThePageWithoutReloading) {
  ASSERT_EQ(call("desktop_open_strip_window", open_args("/pistes/c1?direct=1", "A")), kNull);
  // Moves the window off its first position, so that a second open which placed it again would
  // show up in the bounds below.
  app_.set_window_position("stripview", 30, 40);
  const std::size_t from = app_.calls().size();
  EXPECT_EQ(call("desktop_open_strip_window", open_args(" /pistes/c2?direct=1 ", " Hall B ")), kNull);
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"set_window_title stripview Hall B", "unminimize_window stripview",
                                      "show_window stripview", "focus_window stripview",
                                      R"(emit_to stripview stripview-navigate "/pistes/c2?direct=1")"}));
  const auto w = app_.window("stripview");
  ASSERT_TRUE(w);
  // The page keeps its first address; the new path reaches it only through the stripview-navigate
  // event.
  EXPECT_EQ(w->url, "vanto://localhost/pistes/c1?direct=1");
  EXPECT_EQ(w->bounds.x, 30);
  EXPECT_EQ(w->bounds.y, 40);
}

TEST_F(StripView, UrlMustStayAPistesAppPathEvenWhenPercentEncoded) {
  struct Case {
    const char* url;
    const char* loads;  // nullptr: refused
  };
  // The path must begin with a literal "/pistes/", and ".." is refused anywhere, query included,
  // both as written and after one round of percent-decoding. So "%2e%2e" becomes ".." and fails,
  // while "%252e%252e" becomes "%2e%2e" and passes. The match is on the bare characters, which is
  // why the harmless "a..b" is refused too.
  const Case cases[] = {
      {"/pistes/c1", "vanto://localhost/pistes/c1"},
      {" /pistes/c1?direct=1\n", "vanto://localhost/pistes/c1?direct=1"},
      {"/pistes/", "vanto://localhost/pistes/"},
      // Nothing in a query can point the window elsewhere.
      {"/pistes/c1?base=http://192.168.1.5:8080&token=a%2eb",
       "vanto://localhost/pistes/c1?base=http://192.168.1.5:8080&token=a%2eb"},
      // Decoded once, as the URL parser does: still inside the app's pages.
      {"/pistes/%252e%252e/x", "vanto://localhost/pistes/%252e%252e/x"},
      {"/pistes", nullptr},
      {"pistes/c1", nullptr},
      {"/Pistes/c1", nullptr},
      {"/index.html", nullptr},
      {"/other/pistes/c1", nullptr},
      {"/pistes%2fc1", nullptr},
      {"", nullptr},
      {"/pistes/../index.html", nullptr},
      {"/pistes/a..b", nullptr},
      {"/pistes/c1?x=..", nullptr},
      {"/pistes/%2e%2e/index.html", nullptr},
      {"/pistes/%2E%2e/index.html", nullptr},
      {"/pistes/.%2e/index.html", nullptr},
      {"/pistes/%2e./index.html", nullptr},
      {"/pistes/%2e%2e", nullptr},
      {"/pistes/x%2f%2e%2e%2f%2e%2e%2findex.html", nullptr},
      {"/pistes/x%23%2e%2e", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A new app for each url, since with a window already open the call would only retitle it and
    // options.url would keep the first address.
    testing::FakeApp app;
    install(app);
    const CommandResult r = call(app, "desktop_open_strip_window", open_args(c.url, "t"));
    if (c.loads) {
      EXPECT_EQ(r, kNull);
      const auto w = app.window("stripview");
      ASSERT_TRUE(w);
      EXPECT_EQ(w->options.url, c.loads);
    } else {
      EXPECT_EQ(r, CommandResult(std::unexpected("StripView URL must be a /pistes/ app path")));
      // The check comes before any window call, so a refusal leaves the log empty.
      EXPECT_TRUE(app.calls().empty());
    }
  }
  // A refused url leaves an open window alone too.
  ASSERT_EQ(call("desktop_open_strip_window", open_args("/pistes/c1", "t")), kNull);
  const std::size_t from = app_.calls().size();
  EXPECT_FALSE(call("desktop_open_strip_window", open_args("/pistes/%2e%2e/", "t")));
  EXPECT_TRUE(calls_since(from).empty());
}

// An app whose window system refuses new windows.
class RefusingApp : public testing::FakeApp {
 public:
  // Returns without calling the base class, so the attempt itself is not logged and the empty log
  // below means that no show or focus followed.
  bool create_window(const WindowOptions&) override { return false; }
};

TEST_F(StripView, AWindowThatCannotBeCreatedIsReportedAndNothingElseHappens) {
  RefusingApp app;
  install(app);
  const CommandResult r = call(app, "desktop_open_strip_window", open_args("/pistes/c1", "t"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not open display window: ")) << r.error();
  // Something must follow the prefix: the message has to carry a reason.
  EXPECT_GT(r.error().size(), std::string_view("Could not open display window: ").size());
  EXPECT_TRUE(app.calls().empty());
}

// ---- the piste feed ----

TEST_F(StripView, PushesAreCachedAndForwardedOnlyToAnOpenWindow) {
  // Objects inside the pistes come out with their keys in order.
  const std::string first = R"({"competitionId":"c1","title":"Hall","pistes":[{"piste":"1","a":{"z":1,"b":2.5}}]})";
  // Only the objects inside "pistes" are sorted, "a" before "piste" and "b" before "z". The outer
  // keys keep a fixed order, in which "title" comes before "pistes".
  const std::string first_text =
      R"({"competitionId":"c1","title":"Hall","pistes":[{"a":{"b":2.5,"z":1},"piste":"1"}]})";
  EXPECT_EQ(call("desktop_push_strip_pistes", first), kNull);
  EXPECT_TRUE(app_.calls().empty()) << "no window, no event";
  // This is how a page that opens after the push gets its data: it asks for the cached payload.
  EXPECT_EQ(call("stripview_get_pistes", R"({"competitionId":"c1"})", "stripview"), CommandResult(first_text));

  ASSERT_EQ(call("desktop_open_strip_window", open_args("/pistes/c1?direct=1", "t")), kNull);
  const std::size_t from = app_.calls().size();
  // The title is passed on with its spaces, unlike the title given when opening the window, and a
  // null list stays null and does not become an empty one.
  const std::string second_text = R"({"competitionId":"c1","title":" Hall 2 ","pistes":null})";
  EXPECT_EQ(call("desktop_push_strip_pistes", R"({"competitionId":"c1","title":" Hall 2 ","pistes":[]})"), kNull);
  EXPECT_EQ(call("desktop_push_strip_pistes", R"({"competitionId":"c1","title":" Hall 2 ","pistes":null})"), kNull);
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{
                R"(emit_to stripview stripview-pistes {"competitionId":"c1","title":" Hall 2 ","pistes":[]})",
                "emit_to stripview stripview-pistes " + second_text}));
  // The cache holds the latest push, here the one with null, and not the [] sent just before it.
  EXPECT_EQ(call("stripview_get_pistes", R"({"competitionId":"c1"})", "stripview"), CommandResult(second_text));
}

TEST_F(StripView, GetAnswersNullUnlessTheCacheHoldsThatCompetition) {
  const std::string get_a = R"({"competitionId":"A"})";
  EXPECT_EQ(call("stripview_get_pistes", get_a, "stripview"), kNull);  // nothing pushed yet
  ASSERT_EQ(call("desktop_push_strip_pistes", R"({"competitionId":"A","title":"","pistes":[1]})"), kNull);
  // IDs are compared exactly: a trailing space or another letter case is a different competition.
  EXPECT_EQ(call("stripview_get_pistes", R"({"competitionId":"A "})", "stripview"), kNull);
  EXPECT_EQ(call("stripview_get_pistes", R"({"competitionId":"a"})", "stripview"), kNull);
  ASSERT_EQ(call("desktop_push_strip_pistes", R"({"competitionId":"B","title":"","pistes":[2]})"), kNull);
  EXPECT_EQ(call("stripview_get_pistes", get_a, "stripview"), kNull);  // one payload: B's replaced A's
  EXPECT_EQ(call("stripview_get_pistes", R"({"competitionId":"B"})", "stripview"),
            CommandResult(R"({"competitionId":"B","title":"","pistes":[2]})"));
}

// ---- window titles ----

TEST_F(StripView, SetWindowTitleRetitlesTheCallersWindowOnly) {
  WindowOptions main;
  main.label = "main";
  ASSERT_TRUE(app_.create_window(main));
  std::size_t from = app_.calls().size();
  EXPECT_EQ(call("desktop_set_window_title", R"({"title":"  Finals \u00b7 vanto "})"), kNull);
  // A blank title is accepted with null but changes nothing, so the log below holds a single
  // entry.
  EXPECT_EQ(call("desktop_set_window_title", R"({"title":" \t "})"), kNull);
  EXPECT_EQ(calls_since(from), std::vector<std::string>{"set_window_title main Finals \u00b7 vanto"});

  // Not a webview window: refused before the argument is read.
  from = app_.calls().size();
  const CommandResult refused = std::unexpected("current webview is not a WebviewWindow");
  EXPECT_EQ(call("desktop_set_window_title", R"({"title":"x"})", "nowhere"), refused);
  EXPECT_EQ(call("desktop_set_window_title", "{}", "nowhere"), refused);
  EXPECT_EQ(call("desktop_set_window_title", "{}", ""), refused);
  EXPECT_TRUE(calls_since(from).empty());
  // The same empty arguments from a real window now fail on the missing title, which confirms that
  // the window is checked first.
  EXPECT_EQ(call("desktop_set_window_title", "{}", "main"),
            CommandResult(std::unexpected("invalid args `title` for command `desktop_set_window_title`: command "
                                          "desktop_set_window_title missing required key title")));
}

}  // namespace
}  // namespace vanto
