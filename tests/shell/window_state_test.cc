/*
 * Tests how window bounds are parsed, captured, placed, restored and written to disk. The first
 * groups call the store and the placement functions directly; the later ones use a fake app, whose
 * window events go through handle_window_event to a store installed in the app's services. A
 * capture changes the store and says whether to write now, arm a delayed save or do nothing, and
 * the saving tests follow that through to the file. Several of them depend on real time, so the
 * delays given to install and the sleeps belong together.
 */
#include "shell/window_state.h"

#include <atomic>
#include <chrono>
#include <future>
#include <semaphore>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "shell/shell_states.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;
using Next = WindowStateStore::CaptureOutcome::Next;
using testing::read_all;

// The values are x, y, width, height, maximized, fullscreen. The as_kept reading in RecordingRules
// repeats the numbers and must change along with them.
constexpr SavedWindowBounds kMain{100, 50, 1200, 800, false, false};

// ---- the file ----

TEST(WindowStateFile, WrittenPrettyInDeclaredKeyOrder) {
  // stripview is listed first here, yet the expected text starts with main: labels are written in
  // sorted order, not in the order given.
  const WindowBoundsMap map{{"stripview", {-1920, 0, 1728, 972, false, true}},
                            {"main", {100, 50, 1200, 800, true, false}}};
  EXPECT_EQ(window_state_text(map), R"({
  "main": {
    "x": 100,
    "y": 50,
    "width": 1200,
    "height": 800,
    "maximized": true,
    "fullscreen": false
  },
  "stripview": {
    "x": -1920,
    "y": 0,
    "width": 1728,
    "height": 972,
    "maximized": false,
    "fullscreen": true
  }
})");
  EXPECT_EQ(window_state_text({}), "{}");
  EXPECT_EQ(parse_window_state(window_state_text(map)), map);
}

TEST(WindowStateFile, AnyFaultMakesTheWholeFileUnusable) {
  // Has no outer braces, so that the checks at the end can wrap it and append to it.
  const std::string good = R"("main":{"x":1,"y":2,"width":480,"height":360,"maximized":false,"fullscreen":false})";
  // The range cases sit one past a limit: 2147483648 and -2147483649 do not fit a signed 32-bit
  // coordinate, and 4294967296 does not fit an unsigned 32-bit width. A key repeated inside an
  // entry is a fault as well, unlike a repeated label, which the next test covers.
  const char* damaged[] = {
      R"({"main":{"x":1,"y":2,"width":480,"height":360,"maximized":false}})",                    // no fullscreen
      R"({"main":{"x":1,"y":2,"width":-1,"height":360,"maximized":false,"fullscreen":false}})",  // negative width
      R"({"main":{"x":2147483648,"y":2,"width":480,"height":360,"maximized":false,"fullscreen":false}})",
      R"({"main":{"x":1,"y":-2147483649,"width":480,"height":360,"maximized":false,"fullscreen":false}})",
      R"({"main":{"x":1,"y":2,"width":4294967296,"height":360,"maximized":false,"fullscreen":false}})",
      R"({"main":{"x":1.5,"y":2,"width":480,"height":360,"maximized":false,"fullscreen":false}})",
      R"({"main":{"x":1,"y":2,"width":"480","height":360,"maximized":false,"fullscreen":false}})",
      R"({"main":{"x":1,"y":2,"width":480,"height":360,"maximized":0,"fullscreen":false}})",
      R"({"main":{"x":1,"y":1,"x":2,"width":480,"height":360,"maximized":false,"fullscreen":false}})",
      R"({"main":null})",
      R"([])",
      R"({"main":{"x":1,)",
      "",
  };
  for (const char* text : damaged) EXPECT_TRUE(parse_window_state(text).empty()) << text;
  // One bad label spoils the good one beside it.
  EXPECT_TRUE(parse_window_state("{" + good + R"(,"stripview":{"x":1}})").empty());
  // Anything but whitespace after the closing brace is a fault.
  EXPECT_TRUE(parse_window_state("{" + good + "} x").empty());
  EXPECT_EQ(parse_window_state("{" + good + "} \n\t").size(), 1u);
}

TEST(WindowStateFile, ARepeatedLabelKeepsTheLaterEntry) {
  // The later entry replaces the earlier one whole, here with six values of its own or equal to
  // the old; it is neither merged nor refused.
  const auto map =
      parse_window_state(R"({"main":{"x":1,"y":2,"width":480,"height":360,"maximized":false,"fullscreen":false},)"
                         R"("main":{"x":7,"y":8,"width":500,"height":400,"maximized":true,"fullscreen":false}})");
  EXPECT_EQ(map, (WindowBoundsMap{{"main", {7, 8, 500, 400, true, false}}}));
}

TEST(WindowStateFile, LoadingADamagedFileLeavesItAlone) {
  testing::TempDir dir;
  EXPECT_TRUE(load_window_state(dir.path())->bounds().empty());  // missing
  testing::write_all(dir / kWindowStateFile, R"({"main":{"x":1}})");
  // The damaged entry gives an empty store that is not dirty, so loading leaves no write due that
  // would replace the file. The directory listing below also rules out a backup or a temporary
  // file.
  const auto store = load_window_state(dir.path());
  EXPECT_TRUE(store->bounds().empty());
  EXPECT_FALSE(store->dirty());
  EXPECT_EQ(store->path(), dir / kWindowStateFile);
  EXPECT_EQ(testing::list_names(dir.path()), std::vector<std::string>{kWindowStateFile});
}

TEST(WindowStateFile, WritesArePrivateAndKeepThePreviousContents) {
  testing::TempDir dir;
  const auto path = dir / kWindowStateFile;
  ASSERT_TRUE(write_window_state_file(path, {{"main", kMain}}));
  EXPECT_EQ(testing::mode_of(path), 0600u);
  // The second write must leave exactly this text at bak_path, while the file itself gets the new
  // bounds.
  const std::string first = read_all(path);
  ASSERT_TRUE(write_window_state_file(path, {{"main", {0, 0, 640, 480, false, false}}}));
  EXPECT_EQ(read_all(bak_path(path)), first);
  EXPECT_EQ(load_window_state(dir.path())->bounds(), (WindowBoundsMap{{"main", {0, 0, 640, 480, false, false}}}));
}

// ---- what a capture records ----

TEST(WindowStateCapture, RecordingRules) {
  // A visible window with the other three flags off and a size above the minimum, so it is
  // recorded as it stands. The rows below alter one or two things in it.
  const WindowReading normal{true, false, false, false, Rect{10, 20, 1000, 700}};
  const WindowReading as_kept{true, false, false, false, Rect{100, 50, 1200, 800}};  // equal to kMain
  // One call of record: the store's state before it, the reading, and what must hold afterwards.
  // armed_after stands for both dirty and save_pending, which agree in all these rows.
  struct Case {
    const char* name;
    bool has_entry;  // kMain is kept for "main"
    bool armed;      // a change of "main" back to kMain waits in an armed save
    WindowReading reading;
    bool forced;
    Next next;
    std::optional<SavedWindowBounds> entry;  // afterwards
    bool armed_after;                        // dirty and save-pending
  };
  // Changes a copy, so a row spells out just what differs from normal and cannot affect the next
  // row.
  auto with = [&](auto change) {
    WindowReading r = normal;
    change(r);
    return r;
  };
  const SavedWindowBounds recorded{10, 20, 1000, 700, false, false};
  // Rows that expect Next::nothing pass forced as true, except the one joining an armed save. They
  // show that forcing makes a write immediate but does not get a hidden, minimized, undersized or
  // unreadable window recorded, nor rewrite an entry that is already written.
  const Case cases[] = {
      {"first move arms the delayed save", false, false, normal, false, Next::arm_delayed_save, recorded, true},
      {"later moves join the armed save", true, true, normal, false, Next::nothing, recorded, true},
      {"forced writes at once", true, true, normal, true, Next::write_now, recorded, false},
      {"hidden", true, false, with([](auto& r) { r.visible = false; }), true, Next::nothing, kMain, false},
      {"minimized", true, false, with([](auto& r) { r.minimized = true; }), true, Next::nothing, kMain, false},
      {"470 wide", true, false, with([](auto& r) { r.bounds->width = 470; }), true, Next::nothing, kMain, false},
      {"359 high", true, false, with([](auto& r) { r.bounds->height = 359; }), true, Next::nothing, kMain, false},
      {"480 x 360 is enough", false, false, with([](auto& r) {
         // Exactly the minimum size. The negative position is no obstacle, because a capture does
         // not ask whether the window shows on a monitor.
         r.bounds = Rect{-5, -6, 480, 360};
       }),
       true, Next::write_now, SavedWindowBounds{-5, -6, 480, 360, false, false}, false},
      {"bounds unreadable", true, false, with([](auto& r) { r.bounds.reset(); }), true, Next::nothing, kMain, false},
      {"maximized keeps the normal bounds", true, false, with([](auto& r) {
         // With an entry kept, a maximized window changes the flag alone. Its own rect, here even
         // below the minimum size, is ignored, so 100, 50, 1200, 800 stays available as the size
         // to return to.
         r.maximized = true;
         r.bounds = Rect{0, 0, 100, 100};
       }),
       true, Next::write_now, SavedWindowBounds{100, 50, 1200, 800, true, false}, false},
      {"fullscreen with unreadable bounds", true, false, with([](auto& r) {
         // The kept entry supplies the bounds, so an unreadable rect does not stop the new state
         // from being recorded, as it does for a normal window.
         r.fullscreen = true;
         r.bounds.reset();
       }),
       false, Next::arm_delayed_save, SavedWindowBounds{100, 50, 1200, 800, false, true}, true},
      {"maximized without an entry takes its bounds", false, false, with([](auto& r) { r.maximized = true; }), true,
       Next::write_now, SavedWindowBounds{10, 20, 1000, 700, true, false}, false},
      {"maximized without an entry, too small", false, false, with([](auto& r) {
         // Without an entry there are no normal bounds to keep, so the window's own rect is the
         // candidate and the minimum applies to it: 300 is under 480, and no entry is made.
         r.maximized = true;
         r.bounds->width = 300;
       }),
       true, Next::nothing, std::nullopt, false},
      {"unchanged and written: nothing to write", true, false, as_kept, true, Next::nothing, kMain, false},
      {"unchanged but unwritten: forced writes", true, true, as_kept, true, Next::write_now, kMain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowBoundsMap initial;
    if (c.has_entry) initial.emplace("main", kMain);
    // The path need not exist: record works in memory and hands the bounds to be written back to
    // its caller.
    WindowStateStore store("/nonexistent/window-state.json", initial);
    // The first record moves main away and arms the save, the second puts it back to kMain. The
    // entry then equals the initial one but counts as unwritten. That is the difference between
    // the last two rows, where the same forced reading gives nothing in one and write_now in the
    // other.
    if (c.armed) {
      store.record("main", WindowReading{true, false, false, false, Rect{0, 0, 640, 480}}, false);
      store.record("main", as_kept, false);
    }
    ASSERT_EQ(store.dirty(), c.armed);
    ASSERT_EQ(store.save_pending(), c.armed);
    const auto outcome = store.record("main", c.reading, c.forced);
    EXPECT_EQ(outcome.next, c.next);
    EXPECT_EQ(store.saved("main"), c.entry);
    EXPECT_EQ(store.dirty(), c.armed_after);
    EXPECT_EQ(store.save_pending(), c.armed_after);
    // A copy comes with write_now and with no other outcome. It holds the whole map rather than
    // the one label, since the file is written as a whole.
    ASSERT_EQ(outcome.copy.has_value(), outcome.next == Next::write_now);
    if (outcome.copy) {
      EXPECT_EQ(outcome.copy->bounds, store.bounds());
    }
  }
}

TEST(WindowStateCapture, NothingIsRecordedWhileALabelIsRestored) {
  WindowStateStore store("/nonexistent/window-state.json", {});
  const WindowReading r{true, false, false, false, Rect{0, 0, 800, 600}};
  {
    // Restores of one label nest: the end of inner must not lift the mark while outer lives. The
    // mark lasts as long as the returned object, so that object has to be held in a variable.
    auto outer = begin_window_restore(store, "main");
    { auto inner = begin_window_restore(store, "main"); }
    EXPECT_TRUE(store.is_restoring("main"));
    EXPECT_EQ(store.record("main", r, true).next, Next::nothing);
    // The mark is kept per label, so stripview is still captured while main is being restored.
    EXPECT_EQ(store.record("stripview", r, true).next, Next::write_now);
  }
  EXPECT_FALSE(store.is_restoring("main"));
  EXPECT_EQ(store.record("main", r, true).next, Next::write_now);
}

// ---- placement ----

TEST(WindowStatePlacement, TheTopBandMustShowOnAMonitor) {
  const Rect screen{0, 0, 1920, 1080};
  struct Case {
    SavedWindowBounds b;
    bool shows;
  };
  // At least 80 pixels across and 40 down must lie on the monitor. From x -1000, a width of 1080
  // reaches 80 and passes, while 1079 reaches 79 and fails. Downwards just the top 80 pixels
  // count: from y -41 they end at 39, so the window is refused although most of it is on screen.
  // The last two rows need sums wider than 32 bits: the first window starts far right of the
  // screen, the second runs from -2147483648 to 2147483647 and covers it.
  const Case cases[] = {
      {{-1000, 100, 1000, 600}, false},  // no overlap across
      {{-1000, 100, 1079, 600}, false},  // 79 across
      {{-1000, 100, 1080, 600}, true},   // 80 across
      {{-1000, 100, 1100, 600}, true},
      {{1840, 100, 800, 600}, true},   // 80 at the right edge
      {{1841, 100, 800, 600}, false},  // 79
      {{100, 1041, 800, 600}, false},  // 39 of the top band down
      {{100, 1040, 800, 600}, true},   // 40
      {{100, -40, 800, 600}, true},    // band from -40: 40 on screen
      {{100, -41, 800, 600}, false},   // the rest of the window does not count
      {{2147483000, 0, 4294967295u, 600}, false},
      {{-2147483647 - 1, 0, 4294967295u, 600}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(shows_on_monitor(c.b, screen), c.shows) << c.b.x << "," << c.b.y;

  const std::vector<MonitorInfo> two{{"a", screen, 1, true}, {"b", Rect{1920, 0, 1280, 1024}, 1, false}};
  // usable_bounds asks for both a size of at least 480 by 360 and a place on one of the monitors,
  // not necessarily the primary. With an empty monitor list nothing is usable.
  EXPECT_TRUE(usable_bounds({2000, 10, 480, 360, false, false}, two));  // on the second one
  EXPECT_FALSE(usable_bounds({2000, 10, 479, 360, false, false}, two));
  EXPECT_FALSE(usable_bounds({2000, 10, 480, 359, false, false}, two));
  EXPECT_FALSE(usable_bounds({4000, 10, 800, 600, false, false}, two));
  EXPECT_FALSE(usable_bounds({0, 0, 800, 600, false, false}, {}));
}

TEST(WindowStatePlacement, FallbackIsNinetyPercentWithinLimits) {
  struct Case {
    Rect monitor;
    Rect placed;
  };
  // First row: 90 % of 1920 by 1080 is 1728 by 972, and half of what is left, 96 and 54, is added
  // to the monitor's corner. In the second, 450 by 342 is raised to 480 by 360. In the last, half
  // of the remaining 101 is cut to 50, so x is -1001 + 50 = -951.
  const Case cases[] = {
      {{1920, 0, 1920, 1080}, {2016, 54, 1728, 972}},
      {{0, 0, 500, 380}, {10, 10, 480, 360}},         // 90 % would be under the minimum
      {{0, 0, 400, 300}, {0, 0, 400, 300}},           // the minimum would be over the monitor
      {{-1001, 0, 1001, 801}, {-951, 40, 900, 720}},  // floors: 900.9, 720.9, 50.5, 40.5
  };
  for (const Case& c : cases) EXPECT_EQ(fallback_rect(c.monitor), c.placed) << c.monitor.x;
}

TEST(WindowStatePlacement, FallbackGoesToAMonitorOtherThanThePrimary) {
  const Rect laptop{0, 0, 1366, 768}, external{1366, 0, 1920, 1080}, third{3286, 0, 1000, 800};
  struct Case {
    const char* name;
    std::vector<MonitorInfo> monitors;
    std::optional<Rect> placed_on;
  };
  // The first monitor in the list that is not the primary is taken, so the third is not reached. A
  // monitor with the same rect as the primary is passed over even though its flag is off. When
  // none is flagged, the first one is used.
  const Case cases[] = {
      {"primary first", {{"l", laptop, 1, true}, {"e", external, 1, false}, {"t", third, 1, false}}, external},
      {"primary second", {{"e", external, 1, false}, {"l", laptop, 1, true}}, external},
      {"primary unknown", {{"l", laptop, 1, false}, {"e", external, 1, false}}, laptop},
      {"a mirror of the primary is primary too", {{"l", laptop, 1, true}, {"m", laptop, 1, false}}, std::nullopt},
      {"single monitor", {{"l", laptop, 1, true}}, std::nullopt},
      {"no monitors", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Rect> expected = c.placed_on ? std::optional(fallback_rect(*c.placed_on)) : std::nullopt;
    EXPECT_EQ(other_monitor_fallback(c.monitors), expected) << c.name;
  }
}

// ---- with windows ----

class WindowStateApp : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / kWindowStateFile; }

  // Loads whatever the file holds at this moment, so a test that needs saved bounds writes the
  // file first. Until this is called the app's services have no store.
  std::shared_ptr<WindowStateStore> install(std::chrono::milliseconds delay = 100ms) {
    store_ = load_window_state(dir_.path(), delay);
    app_.services().window_state = store_;
    return store_;
  }

  // The position is set by a second call, which shows up in calls(). Tests that compare calls
  // therefore take their starting index after opening the window.
  void open(const std::string& label, Rect r, bool visible = true) {
    WindowOptions o;
    o.label = label;
    o.width = r.width;
    o.height = r.height;
    o.visible = visible;
    app_.create_window(o);
    app_.set_window_position(label, r.x, r.y);
  }

  // Hands the event straight to handle_window_event on the test's own thread. For a close request,
  // true means that the window stays open.
  bool event(const std::string& label, WindowEvent::Kind kind, const MainWindowCloseGuard& guard = nullptr) {
    return handle_window_event(app_, WindowEvent{kind, label}, guard);
  }

  // The position has to be set first: the event carries just a kind and a label, so the capture
  // reads the bounds from the window.
  void move(const std::string& label, int x, int y) {
    app_.set_window_position(label, x, y);
    event(label, WindowEvent::Kind::moved);
  }

  // The window calls made since `from` (an index into calls()).
  std::vector<std::string> calls_since(std::size_t from) const {
    const auto all = app_.calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }

  // Waits (up to 5 s) until the file's contents differ from `before`.
  std::string wait_for_change(const std::string& before) const {
    for (int i = 0; i < 500; ++i) {
      std::string now = read_all(file());
      if (now != before) return now;
      std::this_thread::sleep_for(10ms);
    }
    // Giving back the old text makes the caller's comparison fail, instead of leaving the test
    // waiting without end.
    return before;
  }

  // Declared first and therefore destroyed last, so the directory outlives the fixture's app_ and
  // store_.
  testing::TempDir dir_;
  testing::FakeApp app_;
  std::shared_ptr<WindowStateStore> store_;
};

using WindowStateRestore = WindowStateApp;

TEST_F(WindowStateRestore, SavedBoundsAreAppliedWithTheStatePutOff) {
  ASSERT_TRUE(write_window_state_file(file(), {{"main", {100, 50, 1200, 800, true, false}}}));
  install();
  open("main", Rect{0, 0, 1280, 800}, false);
  const std::size_t from = app_.calls().size();
  restore_window_bounds(*store_, app_, "main", {.defer_window_state = true});
  // Position and size go out twice, in turn. No set_maximized may appear, because the state was
  // put off.
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"set_window_position main 100 50", "set_window_size main 1200 800",
                                      "set_window_position main 100 50", "set_window_size main 1200 800"}));
  // The calls made by the restore itself do not count as a change, so no write is due, and the
  // label is open to captures again.
  EXPECT_FALSE(store_->is_restoring("main"));
  EXPECT_FALSE(store_->dirty());

  // Revealed later: maximized once, and only then.
  app_.show_window("main");
  const std::size_t shown = app_.calls().size();
  // The first call takes the stored flags out of the store. The second finds none, which is why
  // set_maximized appears once.
  apply_deferred_window_state(app_, "main");
  apply_deferred_window_state(app_, "main");
  EXPECT_EQ(calls_since(shown), std::vector<std::string>{"set_maximized main true"});
  EXPECT_EQ(store_->take_deferred_window_flags("main"), std::nullopt);
}

TEST_F(WindowStateRestore, WithoutDeferringFullscreenWinsOverMaximized) {
  ASSERT_TRUE(write_window_state_file(
      file(), {{"stripview", {100, 50, 800, 600, true, true}}, {"main", {100, 50, 800, 600, true, false}}}));
  install();
  open("stripview", Rect{0, 0, 640, 480});
  open("main", Rect{0, 0, 640, 480});
  std::size_t from = app_.calls().size();
  // The saved bounds are usable, so place_on_other_monitor does not come into play. Both flags are
  // set in this entry, and the last call shows which one is applied.
  restore_window_bounds(*store_, app_, "stripview", {.place_on_other_monitor = true});
  EXPECT_EQ(calls_since(from).back(), "set_fullscreen stripview true");
  from = app_.calls().size();
  restore_window_bounds(*store_, app_, "main", {});
  EXPECT_EQ(calls_since(from).back(), "set_maximized main true");
  // A state applied at once is not kept for later as well.
  EXPECT_EQ(store_->take_deferred_window_flags("stripview"), std::nullopt);
}

TEST_F(WindowStateRestore, UnusableBoundsFallBackAsTheFlagsSay) {
  const std::vector<MonitorInfo> laptop_and_screen{{"l", Rect{0, 0, 1920, 1080}, 1, true},
                                                   {"e", Rect{1920, 0, 1920, 1080}, 1, false}};
  const std::vector<MonitorInfo> single{{"l", Rect{0, 0, 1920, 1080}, 1, true}};
  const std::vector<std::string> centred{"center_window w"};
  // The result of fallback_rect for the monitor at 1920, worked out in the first row of the ninety
  // percent test. As with saved bounds, the pair of calls is made twice.
  const std::vector<std::string> on_screen{"set_window_position w 2016 54", "set_window_size w 1728 972",
                                           "set_window_position w 2016 54", "set_window_size w 1728 972"};
  struct Case {
    const char* name;
    std::optional<SavedWindowBounds> saved;
    std::vector<MonitorInfo> monitors;
    bool other_monitor;
    std::vector<std::string> calls;
  };
  // Centring is the last resort: it is used when place_on_other_monitor is off, and also when it
  // is on but there is no second monitor to go to. Two rows save a maximized or fullscreen state
  // with bounds that are refused, which gives the final check of the loop something to catch.
  const Case cases[] = {
      {"off every monitor", SavedWindowBounds{-1000, 100, 1000, 600, true, false}, single, false, centred},
      {"too small", SavedWindowBounds{100, 100, 479, 600, false, false}, single, false, centred},
      {"nothing saved", std::nullopt, single, false, centred},
      {"strip view, second screen", std::nullopt, laptop_and_screen, true, on_screen},
      {"strip view, saved bounds off screen", SavedWindowBounds{9000, 0, 800, 600, false, true}, laptop_and_screen,
       true, on_screen},
      {"strip view, single monitor", std::nullopt, single, true, centred},
      {"strip view, no monitor list", std::nullopt, {}, true, centred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each row, as the recorded calls and the monitor list would otherwise carry
    // over from the row before.
    testing::FakeApp app;
    app.set_monitors(c.monitors);
    WindowOptions o;
    o.label = "w";
    app.create_window(o);
    WindowBoundsMap saved;
    if (c.saved) saved.emplace("w", *c.saved);
    WindowStateStore store(file(), saved);
    const std::size_t from = app.calls().size();
    restore_window_bounds(store, app, "w", {.place_on_other_monitor = c.other_monitor, .defer_window_state = true});
    const auto all = app.calls();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()), c.calls);
    EXPECT_EQ(store.take_deferred_window_flags("w"), std::nullopt);  // a refused entry's state is not kept
  }
}

// ---- saving ----

using WindowStateSave = WindowStateApp;

TEST_F(WindowStateSave, MovesWithinTheDelayMakeOneWriteOfTheLastBounds) {
  ASSERT_TRUE(write_window_state_file(file(), {{"main", kMain}}));
  const std::string before = read_all(file());
  // All ten moves must fit into this delay, or the file would already have changed at the first
  // check below.
  install(150ms);
  open("main", Rect{100, 50, 1200, 800});
  for (int i = 1; i <= 10; ++i) move("main", 100 + i, 50);
  EXPECT_EQ(read_all(file()), before);  // nothing until the delay has passed
  EXPECT_TRUE(store_->save_pending());
  const std::string after = wait_for_change(before);
  EXPECT_EQ(parse_window_state(after), (WindowBoundsMap{{"main", {110, 50, 1200, 800, false, false}}}));
  // Twice the delay, so that a stray second save would have run. A write leaves the text it
  // replaced in the backup, so a second one would have put something newer than the original text
  // there.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(read_all(bak_path(file())), before);  // no write in between, none after
  EXPECT_EQ(read_all(file()), after);
  EXPECT_FALSE(store_->save_pending());
  EXPECT_FALSE(store_->dirty());
}

TEST_F(WindowStateSave, ACloseWritesAtOnceAndTheArmedSaveFindsNothing) {
  install(100ms);
  open("stripview", Rect{10, 10, 800, 600});
  move("stripview", 20, 20);
  // The capture on close is forced: the file is complete when the call returns, and the save armed
  // by the move is no longer pending.
  EXPECT_FALSE(event("stripview", WindowEvent::Kind::close_requested));
  const std::string written = read_all(file());
  EXPECT_EQ(parse_window_state(written), (WindowBoundsMap{{"stripview", {20, 20, 800, 600, false, false}}}));
  EXPECT_FALSE(store_->save_pending());
  // Gives the save armed by the move time to come due. Had it written, the close's file would have
  // been kept as a backup.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(bak_path(file())));  // the only write was the close's
  EXPECT_EQ(read_all(file()), written);
}

// Blocks the first write of a file until released.
std::atomic<bool> g_hold_first{false};
// A handshake between the blocked writer and the test. Both semaphores start at 0, so each acquire
// waits until the other side has released.
std::binary_semaphore g_write_entered{0};
std::binary_semaphore g_write_release{0};
// exchange clears the flag while testing it, so one write blocks and later ones go straight
// through.
long hold_first_write(int, std::size_t len) {
  if (g_hold_first.exchange(false)) {
    g_write_entered.release();
    g_write_release.acquire();
  }
  return static_cast<long>(len);
}

TEST_F(WindowStateSave, AnEarlierCopyNeverOverwritesALaterOne) {
  install();
  const WindowReading first{true, false, false, false, Rect{1, 1, 800, 600}};
  const WindowReading second{true, false, false, false, Rect{2, 2, 800, 600}};
  g_hold_first = true;
  fileio::set_write_hook_for_testing(&hold_first_write);
  // The outcome is ignored, so the writing here is done by the explicit flushes.
  store_->record("main", first, false);
  auto early = std::async(std::launch::async, [&] { flush_window_state(*store_); });
  // Without this wait the second record could be made before the first flush takes its copy. Both
  // flushes would then write the same bounds, and the test would prove nothing.
  g_write_entered.acquire();  // the first copy is being written
  store_->record("main", second, false);
  auto late = std::async(std::launch::async, [&] { flush_window_state(*store_); });
  // Give the later flush time to get as far as it can while the earlier one is stuck.
  late.wait_for(200ms);
  g_write_release.release();
  early.get();
  late.get();
  // The hook is global, so it is removed, but not before both writers have finished.
  fileio::set_write_hook_for_testing(nullptr);
  EXPECT_EQ(load_window_state(dir_.path())->saved("main"), (SavedWindowBounds{2, 2, 800, 600, false, false}));
}

TEST_F(WindowStateSave, ConcurrentFlushesEndWithTheLastState) {
  install();
  std::vector<std::thread> threads;
  std::atomic<int> next{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        // next++ gives each of the 160 records its own x, so they differ from one another. Which
        // of them comes last depends on the threads, hence the final comparison with the store
        // instead of a fixed number.
        store_->record("main", WindowReading{true, false, false, false, Rect{next++, 0, 800, 600}}, false);
        flush_window_state(*store_);
      }
    });
  }
  for (auto& t : threads) t.join();
  flush_window_state(*store_);
  EXPECT_EQ(load_window_state(dir_.path())->bounds(), store_->bounds());
}

TEST_F(WindowStateSave, ShutdownCapturesBothWindowsFromAnyThread) {
  // Far longer than the test should take, so the delayed save cannot be what wrote the file.
  install(10s);
  open("main", Rect{0, 0, 1000, 700});
  open("stripview", Rect{1920, 0, 800, 600});
  move("main", 5, 5);  // armed, far from due
  // No moved event is handed over for this change. The new position gets into the file because the
  // shutdown reads the windows itself.
  app_.set_window_position("stripview", 1930, 10);
  save_window_state_at_shutdown(app_);  // not on the GUI thread: posted and awaited
  EXPECT_EQ(parse_window_state(read_all(file())), (WindowBoundsMap{{"main", {5, 5, 1000, 700, false, false}},
                                                                   {"stripview", {1930, 10, 800, 600, false, false}}}));
  EXPECT_FALSE(store_->dirty());
  EXPECT_FALSE(store_->save_pending());
  app_.set_window_position("main", 6, 6);
  // The same call from the GUI thread itself, where waiting for a task posted to that thread would
  // never end.
  app_.gui().post([this] { save_window_state_at_shutdown(app_); });
  app_.drain();
  EXPECT_EQ(store_->saved("main")->x, 6);
  EXPECT_EQ(load_window_state(dir_.path())->saved("main")->x, 6);
}

// ---- window events ----

using WindowStateEvents = WindowStateApp;

TEST_F(WindowStateEvents, OnlyMainAndStripViewAreCaptured) {
  // Much shorter than the sleep below, so a save armed by mistake would have written the file
  // before the check.
  install(10ms);
  open("splash", Rect{0, 0, 640, 480});
  open("main", Rect{0, 0, 1000, 700}, false);  // not shown yet
  int asked = 0;
  // Asks for the window to stay open, so one wrong question would show in the event's result as
  // well as in the count.
  const MainWindowCloseGuard guard = [&](AppHandle&) { return ++asked, true; };
  move("splash", 10, 10);
  EXPECT_FALSE(event("splash", WindowEvent::Kind::close_requested, guard));
  move("main", 10, 10);
  for (auto kind : {WindowEvent::Kind::focused, WindowEvent::Kind::state_changed, WindowEvent::Kind::destroyed}) {
    EXPECT_FALSE(event("main", kind, guard));
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(store_->bounds().empty());
  EXPECT_EQ(asked, 0);
}

TEST_F(WindowStateEvents, ClosingMainAsksTheGuardUnlessTheExitIsConfirmed) {
  auto shutdown = std::make_shared<ShutdownGuard>();
  app_.services().shutdown = shutdown;
  install(10s);
  open("main", Rect{10, 10, 1000, 700});
  open("stripview", Rect{10, 10, 800, 600});
  // Has one entry for each question the test expects; a further close that reaches the guard needs
  // a further answer.
  std::vector<bool> answers{true, false};  // keep open, then let it close
  int asked = 0;
  const MainWindowCloseGuard guard = [&](AppHandle&) { return answers[asked++]; };

  EXPECT_TRUE(event("main", WindowEvent::Kind::close_requested, guard));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(store_->saved("main"), (SavedWindowBounds{10, 10, 1000, 700, false, false}));
  EXPECT_EQ(load_window_state(dir_.path())->bounds(), store_->bounds());  // written before the guard is asked

  // Only the close of main is put to the guard: the strip view closes without a question, and the
  // count stays at 1.
  EXPECT_FALSE(event("stripview", WindowEvent::Kind::close_requested, guard));
  EXPECT_EQ(asked, 1);

  EXPECT_FALSE(event("main", WindowEvent::Kind::close_requested, guard));
  EXPECT_EQ(asked, 2);

  shutdown->exit_confirmed = true;
  EXPECT_FALSE(event("main", WindowEvent::Kind::close_requested, guard));
  EXPECT_EQ(asked, 2);
}

TEST_F(WindowStateEvents, WithoutAStoreTheGuardStillDecides) {
  // install is not called, so there is no store to capture into. The close must still be decided
  // by the guard and nothing written.
  open("main", Rect{10, 10, 1000, 700});
  EXPECT_TRUE(event("main", WindowEvent::Kind::close_requested, [](AppHandle&) { return true; }));
  EXPECT_FALSE(event("main", WindowEvent::Kind::close_requested));  // no guard: the close goes on
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace vanto
