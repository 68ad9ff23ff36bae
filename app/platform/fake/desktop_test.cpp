#include "app/platform/fake/desktop.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantu::platform::fake {
namespace {

FakeWindow window_with(bool visible, bool maximized, double scale) {
  FakeWindow window;
  window.visible = visible;
  window.maximized = maximized;
  window.scale_factor = scale;
  return window;
}

MessageDialog titled(std::string title) {
  MessageDialog dialog;
  dialog.title = std::move(title);
  return dialog;
}

TEST(FakeDesktop, FailedWindowQueriesReadAsTheSafeDefaults) {
  Desktop desktop;
  desktop.windows->add("widget", window_with(true, true, 2.0));
  EXPECT_TRUE(window_visible(*desktop.windows, "widget"));
  EXPECT_EQ(window_scale_factor(*desktop.windows, "widget"), 2.0);
  for (const char* op : {"is_visible", "is_maximized", "scale_factor"}) desktop.windows->fail(op, "gone");
  EXPECT_FALSE(window_visible(*desktop.windows, "widget"));
  EXPECT_FALSE(window_maximized(*desktop.windows, "widget"));
  EXPECT_EQ(window_scale_factor(*desktop.windows, "widget"), 1.0);
  // A window that does not exist fails every query the same way.
  EXPECT_FALSE(window_visible(*desktop.windows, "nowhere"));
  EXPECT_FALSE(desktop.windows->show("nowhere").has_value());
}

TEST(FakeDesktop, WindowCallsAreRecordedAndChangeTheWindow) {
  Desktop desktop;
  desktop.windows->add("dashboard", window_with(false, false, 1.5));
  ASSERT_TRUE(desktop.windows->set_size("dashboard", 1000, 700).has_value());
  ASSERT_TRUE(desktop.windows->show("dashboard").has_value());
  EXPECT_EQ(desktop.windows->calls(), (std::vector<std::string>{"set_size dashboard 1000x700", "show dashboard"}));
  EXPECT_EQ(desktop.windows->window("dashboard").size, (PhysicalSize{1500, 1050}));
  EXPECT_TRUE(desktop.windows->window("dashboard").visible);
}

TEST(FakeDesktop, AHotkeyHeldByAnotherProgramCannotBeRegistered) {
  Desktop desktop;
  std::vector<std::string> presses;
  desktop.shortcut->set_handler([&](const std::string& accelerator, KeyState state) {
    if (state == KeyState::Pressed) presses.push_back(accelerator);
  });
  desktop.shortcut->take("Ctrl+Alt+Space");
  EXPECT_FALSE(desktop.shortcut->register_hotkey("Ctrl+Alt+Space").has_value());
  ASSERT_TRUE(desktop.shortcut->register_hotkey("Alt+K").has_value());
  desktop.shortcut->press("Alt+K");
  desktop.shortcut->press("Ctrl+Alt+Space");
  EXPECT_EQ(presses, std::vector<std::string>{"Alt+K"});
}

TEST(FakeDesktop, DialogsAnswerHandlersAndWaitingCallers) {
  Desktop desktop;
  desktop.dialogs->answer_message(true);
  desktop.dialogs->answer_path(std::filesystem::path("/tmp/export.json"));
  bool quit = false;
  std::jthread waiter([&] { quit = ask_message(*desktop.dialogs, titled("Quit Vantu?")); });
  waiter.join();
  EXPECT_TRUE(quit);
  EXPECT_EQ(ask_save_path(*desktop.dialogs, FileDialog{}), std::filesystem::path("/tmp/export.json"));
  // Nothing scripted: the dialog was cancelled.
  EXPECT_EQ(ask_folder(*desktop.dialogs, FileDialog{}), std::nullopt);
  EXPECT_FALSE(ask_message(*desktop.dialogs, MessageDialog{}));
  EXPECT_EQ(desktop.dialogs->messages().front().title, "Quit Vantu?");
}

TEST(FakeDesktop, TrayAndSingleInstanceCallBack) {
  Desktop desktop;
  std::string chosen;
  ASSERT_TRUE(desktop.tray->create(TrayIcon{"Vantu", {{"open-dashboard", "Open Dashboard"}, {"quit", "Quit Vantu"}}},
                                   [&](const std::string& id) { chosen = id; })
                  .has_value());
  desktop.tray->choose("quit");
  EXPECT_EQ(chosen, "quit");
  EXPECT_EQ(desktop.tray->icon_rect().value(), std::nullopt);

  int shown = 0;
  EXPECT_TRUE(desktop.single_instance->claim([&] { ++shown; }));
  desktop.single_instance->second_start();
  EXPECT_EQ(shown, 1);
  desktop.single_instance->set_other_running(true);
  EXPECT_FALSE(desktop.single_instance->claim([] {}));
}

}  // namespace
}  // namespace vantu::platform::fake
