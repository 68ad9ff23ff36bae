/*
 * Runs the widget's state events, sizing, clamping and fit command against a fake desktop that
 * records window calls. Most tests build a new app for each case, so recorded calls, log lines and
 * the move stamp start fresh. The expectations compare the recorded calls, the window's final
 * position or the log text, and nothing is drawn on a real screen.
 */
#include "app/capture/run/widget_state.h"

#include <gtest/gtest.h>

#include "app/capture/run/control.h"
#include "app/ipc/test_support.h"
#include "app/base/logging.h"
#include "app/shell/test_app.h"

namespace vantu::pipeline {
namespace widget_state_test {

using lib::test_support::TestApp;

// Keeps the calls that name the widget and drops reads of its position and scale, which the clamp
// makes along the way. The space before the label matches it as an argument of the call.
std::vector<std::string> widget_calls(TestApp& app) {
  std::vector<std::string> out;
  for (auto& call : app.desktop.windows->calls())
    if (call.find(" widget") != std::string::npos && !call.starts_with("position") &&
        !call.starts_with("scale_factor"))
      out.push_back(call);
  return out;
}

// A string is logged as its length, an array as its element count, and other values as their name
// alone, so the message text stays out of the log. Lengths count characters, not bytes: the
// accented message has 11 characters but takes 14 bytes in UTF-8. An empty object and null both
// leave nothing after the state's name.
TEST(WidgetState, LogsTheStateAndThePayloadsShapeOnly) {
  struct Case {
    std::string state;
    std::string payload;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"hidden", "{}", "widget-state: hidden "},
      {"error", R"({"message":"Mic stream failed."})", "widget-state: error message(18ch)"},
      {"clarify", R"({"clarifications":[{"id":"a"},{"id":"b"}]})", "widget-state: clarify clarifications[2]"},
      {"error", R"({"message":"Ça a échoué","plain":true,"can_open_settings":false,"recovery_id":"01J"})",
       "widget-state: error message(11ch) plain can_open_settings recovery_id(3ch)"},
      {"done", "null", "widget-state: done "},
  };
  for (const auto& c : cases) {
    TestApp app;
    logging::LogCapture log;
    emit_widget_state(app.app, c.state, *json::parse(c.payload));
    // Comparing the whole list also proves that one emit writes exactly one line to this target.
    EXPECT_EQ(log.texts("vantu_lib::pipeline"), std::vector<std::string>{c.line});
  }
}

TEST(WidgetState, ReadsReplyNowAtEachEmit) {
  TestApp app;
  app.state().settings.with([](settings::Settings& s) { s.reply_immediately = false; });
  emit_widget_state(app.app, "hidden", json::Value::object());
  // The setting changes between two emits of the same app, so a value read once and kept would
  // fail the second expectation.
  app.state().settings.with([](settings::Settings& s) { s.reply_immediately = true; });
  emit_widget_state(app.app, "processing", *json::parse(R"({"stage":"transcribing"})"));
  auto events = app.desktop.windows->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{
                           "widget-state", R"({"state":"hidden","payload":{},"reply_now":false,"can_follow_up":false})"}));
  EXPECT_EQ(events[1].second,
            R"({"state":"processing","payload":{"stage":"transcribing"},"reply_now":true,"can_follow_up":false})");
}

TEST(WidgetState, SizesTheWindowForItsRows) {
  TestApp app;
  // The monitor has room for each size at the widget's place, so the expected list holds no move.
  app.desktop.windows->set_primary_monitor(platform::Monitor{"m", {0, 0}, {1920, 1080}, 1.0});
  show_widget_state_window(app.app, 0);
  show_widget_state_window(app.app, 3);
  set_widget_size(app.app, 440, 500);
  set_widget_size_for_preview(app.app, 680, 520);
  // Three rows give the height 224. Only the preview call ends with a show, and it comes after its
  // resize.
  EXPECT_EQ(widget_calls(app), (std::vector<std::string>{"set_size widget 360x64", "set_size widget 440x224",
                                                        "set_size widget 440x500", "set_size widget 680x520",
                                                        "show widget"}));
}

TEST(WidgetState, KeepsTheWidgetInsideThePrimaryMonitor) {
  // Plain values only (the monitor's rectangle and scale, the position as
  // text or null): GCC 12 warns falsely (-Wmaybe-uninitialized) on
  // destroying a table of strings here.
  struct Case {
    platform::PhysicalPosition monitor_at;
    platform::PhysicalSize monitor_size;
    double monitor_scale;
    platform::PhysicalPosition at;  // physical
    double window_scale;
    double width;
    const char* moved_to;  // the fake's physical position; null when it stays
  };
  // With the monitor at 1920 and 1920 wide, the limit is 1920 + 1920 - 440 = 3400, so 3700 moves
  // there. At scale 2 the monitor spans 1440 to 3360 in logical pixels: 3000 is logical 1500 and
  // stays, while 2000 is logical 1000 and moves to 1440, physical 2880. In the 2000-wide case x
  // falls to the monitor's edge and y to 1080 - 64 = 1016.
  const Case cases[] = {
      {{0, 0}, {1920, 1080}, 1.0, {1700, 0}, 1.0, 440, "1480,0"},
      // 3699 / 2.5 = 1479.6: within half a pixel of the limit.
      {{0, 0}, {4800, 2700}, 2.5, {3699, 0}, 2.5, 440, nullptr},
      {{0, 0}, {1920, 1080}, 1.0, {-50, -20}, 1.0, 440, "0,0"},
      {{0, 0}, {1920, 1080}, 1.0, {100, 1070}, 1.0, 2000, "0,1016"},
      // A primary monitor right of another screen: its own rectangle holds the widget.
      {{1920, 0}, {1920, 1080}, 1.0, {100, 10}, 1.0, 440, "1920,10"},
      {{1920, 0}, {1920, 1080}, 1.0, {3700, 10}, 1.0, 440, "3400,10"},
      {{2880, 0}, {3840, 2160}, 2.0, {3000, 0}, 2.0, 440, nullptr},
      {{2880, 0}, {3840, 2160}, 2.0, {2000, 0}, 2.0, 440, "2880,0"},
  };
  for (const auto& c : cases) {
    TestApp app;
    platform::fake::FakeWindow widget;
    widget.scale_factor = c.window_scale;
    widget.position = c.at;
    app.desktop.windows->add("widget", widget);
    app.desktop.windows->set_primary_monitor(platform::Monitor{"m", c.monitor_at, c.monitor_size, c.monitor_scale});
    // Read from the same clock before the call, so the stamp cannot be earlier. It may be equal
    // when both fall in one millisecond.
    std::uint64_t before = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    keep_widget_on_screen(app.app, "widget", c.width, 64);
    auto position = app.desktop.windows->window("widget").position;
    if (!c.moved_to) {
      EXPECT_EQ(position, c.at);
      // The stamp keeps its initial 0 when the widget stays where it is.
      EXPECT_EQ(app.state().widget_moved_ms.load(), 0u);
      continue;
    }
    EXPECT_EQ(fmt::format("{},{}", position.x, position.y), c.moved_to) << c.at.x << "," << c.at.y;
    EXPECT_GE(app.state().widget_moved_ms.load(), before);
  }
}

TEST(WidgetState, WithoutAMonitorOrAWidgetNothingMoves) {
  TestApp app;
  logging::LogCapture log;
  platform::fake::FakeWindow widget;
  widget.position = {5000, 5000};
  app.desktop.windows->add("widget", widget);
  // No primary monitor is set, so the clamp gives up after its warning; the far-off position must
  // survive the resize.
  show_widget_state_window(app.app, 2);
  EXPECT_EQ(log.count("widget: no primary monitor - skipping on-screen clamp"), 1u);
  EXPECT_EQ(app.desktop.windows->window("widget").position, (platform::PhysicalPosition{5000, 5000}));

  // A program whose widget window was never made: no call reaches the desktop.
  platform::fake::Desktop desktop;
  lib::AppHandle handle(desktop.services(), std::make_shared<lib::Runtime>(1, 1));
  show_widget_state_window(handle, 3);
  set_widget_size(handle, 440, 300);
  set_widget_size_for_preview(handle, 680, 520);
  // Even the resize is held back, because the existence check comes first. That check does not
  // appear among the recorded calls.
  EXPECT_TRUE(desktop.windows->calls().empty());
}

// The wide flag picks 440 over 360. A height of 50 is raised to 64, 300.5 passes with its fraction
// and 900 is cut to 760, but 30 is ignored altogether instead of being raised.
TEST(WidgetCommands, ResizeFitBoundsTheHeightAndIgnoresAnImplausibleOne) {
  struct Case {
    std::string args;
    std::optional<std::string> size;
  };
  const std::vector<Case> cases = {
      {R"({"height":30,"wide":true})", std::nullopt},
      {R"({"height":50,"wide":false})", "set_size widget 360x64"},
      {R"({"height":300.5,"wide":true})", "set_size widget 440x300.5"},
      {R"({"height":900,"wide":true})", "set_size widget 440x760"},
  };
  for (const auto& c : cases) {
    TestApp app;
    logging::LogCapture log;
    app.desktop.windows->set_primary_monitor(platform::Monitor{"m", {0, 0}, {1920, 1080}, 1.0});
    // The command answers the same for an ignored height, so only the log and the absence of
    // window calls tell the two outcomes apart.
    EXPECT_EQ(ipc::testing::call_text("resize_widget_fit", c.args, &app.app), "ok: null");
    auto calls = widget_calls(app);
    if (!c.size) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(log.count("resize_widget_fit: implausible height 30 - skipping"), 1u);
    } else {
      EXPECT_EQ(calls, std::vector<std::string>{*c.size}) << c.args;
    }
  }
}

}  // namespace widget_state_test
}  // namespace vantu::pipeline
